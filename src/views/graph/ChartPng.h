// Writing a drawn chart to a PNG file quickly: a chart is mostly flat colour
// and repeated rows, which the fastest deflate level packs well without row
// filters (Qt's writer tries every filter on every row and compresses harder,
// several times slower for hardly a smaller file).
#pragma once

#include <string>

class QCustomPlot;
class QImage;

namespace kvq {

// Writes `image` (any format; written as 8-bit RGB) to `path`; false with
// the reason in `error` when the file cannot be written.
bool WritePng(const QImage& image, const std::string& path, std::string* error = nullptr);

// Draws `plot` at width x height pixels and writes it with WritePng.
bool SaveChartPng(QCustomPlot& plot, const std::string& path, int width, int height, std::string* error = nullptr);

}  // namespace kvq
