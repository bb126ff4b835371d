#include "views/graph/ChartPng.h"

#include <png.h>
#include <qcustomplot.h>

#include <QImage>

#include "foundation/OutputFile.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kvq {

namespace {

struct TPngFailure {
  std::string text;
};

void OnPngError(png_structp png, png_const_charp message) {
  static_cast<TPngFailure*>(png_get_error_ptr(png))->text = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Encodes RGB32 `image` into `file`; false (with libpng's reason) on failure.
bool EncodePng(std::FILE* file, const QImage& image, TPngFailure& failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnPngError, OnPngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()), static_cast<png_uint_32>(image.height()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  // RGB32 rows are 0xffRRGGBB words: in memory B, G, R, 0xff on this
  // little-endian machine; libpng swaps to R, G, B and drops the filler.
  png_set_bgr(png);
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (int y = 0; y < image.height(); ++y) png_write_row(png, reinterpret_cast<png_const_bytep>(image.constScanLine(y)));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(const QImage& source, const std::string& path, std::string* error) {
  const QImage image = source.format() == QImage::Format_RGB32 ? source : source.convertToFormat(QImage::Format_RGB32);
  if (image.isNull()) {
    if (error) *error = "no picture to write";
    return false;
  }
  // Written beside the target and put in its place when whole: a failed
  // write leaves no half picture behind.
  TOutputFile file;
  TPngFailure failure;
  std::string why;
  if (!file.Open(path)) {
    why = file.Error();
  } else if (errno = 0; !EncodePng(file.Stream(), image, failure)) {
    // libpng says "Write Error" where the system said why
    const int e = errno;
    why = path + ": " + (std::ferror(file.Stream()) && e ? std::string(std::strerror(e))
                         : failure.text.empty()         ? std::string("cannot write PNG")
                                                        : failure.text);
  } else if (!file.Commit()) {
    why = file.Error();
  }
  if (why.empty()) return true;
  if (error) *error = why;
  return false;
}

bool SaveChartPng(QCustomPlot& plot, const std::string& path, int width, int height, std::string* error) {
  // drawn straight into the image the encoder reads
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QCPPainter painter(&image);
    plot.toPainter(&painter, width, height);
  }
  return WritePng(image, path, error);
}

}  // namespace kvq
