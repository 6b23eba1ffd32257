#pragma once
// The workshop reader's two outside inputs: its six template images and its OCR. The default
// context is the process-wide template set, read once on first use (template sets are never
// reloaded), with run_ocr; tests pass contexts of their own.

#include <map>

#include <opencv2/core.hpp>

#include "common/result.hpp"
#include "vision/region_ocr.hpp"
#include "workshop/records.hpp"

namespace corvane::workshop {

// Each template is a grey image, empty when its file is missing or unreadable, or the imaging
// library's error text.
using TemplateImage = common::Result<cv::Mat>;

struct WorkshopTemplates {
    std::map<Category, TemplateImage> tabs;  // "{category}_ws.png"
    TemplateImage cash_currency;             // "cash_currency.png"
    TemplateImage upgrade_currency;          // "upgrade_currency.png"
    TemplateImage upgrade_max;               // "upgrade_max.png"
};

struct WorkshopReadContext {
    WorkshopTemplates templates;
    vision::OcrFunction ocr;
};

// Reads the six templates from the templates folder, in grey.
WorkshopTemplates load_workshop_templates();

// The process-wide context: load_workshop_templates() once, and run_ocr.
const WorkshopReadContext& default_workshop_context();

}  // namespace corvane::workshop
