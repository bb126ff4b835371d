#include "views/ChartPng.h"

#include <png.h>
#include <qcustomplot.h>

#include <QImage>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
  // Written beside the target and renamed over it: a failed write leaves no
  // half picture behind.
  const std::string temporary = path + ".kvq-png";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  TPngFailure failure;
  bool ok = EncodePng(file, image, failure);
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    failure.text = std::strerror(errno);
  }
  std::error_code ec;
  if (ok) std::filesystem::rename(temporary, path, ec);
  if (!ok || ec) {
    if (error) *error = ok ? ec.message() : (failure.text.empty() ? std::string("cannot write PNG") : failure.text);
    std::filesystem::remove(temporary, ec);
    return false;
  }
  return true;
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
