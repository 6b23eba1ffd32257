#pragma once
// run_ocr: the one call through which readers get Tesseract's word rows for an image. It answers
// from this thread's cache, else from this thread's OCR helper (2 s), else from the tesseract
// program (2 s).
//
// The text is Tesseract's TSV: a header line and one row per page, block, paragraph, line and
// word. Its lines end in CR LF when the helper answered and in LF when the command line did, so
// split it with common::split_lines, which drops a CR before the LF.

#include <string>
#include <string_view>

#include <opencv2/core.hpp>

#include "common/result.hpp"
#include "ocr_helper/result_cache.hpp"

namespace corvane::ocr_helper {

common::Result<std::string> run_ocr(const cv::Mat& image, std::string_view page_seg_mode);

// The calling thread's cache (created on first use).
OcrResultCache& thread_ocr_cache();

}  // namespace corvane::ocr_helper
