#pragma once
// The twelve functions the helper calls from Tesseract's and Leptonica's C interfaces, declared
// here from their public documentation (no Tesseract header is needed to build the program). The
// handles are opaque to us.

#include <cstddef>
#include <cstdint>

namespace corvane::ocr_helper {

struct TessBaseApi;  // TessBaseAPI
struct LeptPix;      // PIX
struct TessMonitor;  // ETEXT_DESC; always passed as null

extern "C" {
using TessBaseAPICreateFn = TessBaseApi* (*)();
using TessBaseAPIInit3Fn = int (*)(TessBaseApi*, const char* datapath, const char* language);
using TessBaseAPISetPageSegModeFn = void (*)(TessBaseApi*, int mode);  // TessPageSegMode (an enum)
using TessBaseAPISetImage2Fn = void (*)(TessBaseApi*, LeptPix*);
using TessBaseAPIRecognizeFn = int (*)(TessBaseApi*, TessMonitor*);
using TessBaseAPIGetTsvTextFn = char* (*)(TessBaseApi*, int page_number);
using TessBaseAPIGetUTF8TextFn = char* (*)(TessBaseApi*);
using TessDeleteTextFn = void (*)(const char*);
using TessBaseAPIClearFn = void (*)(TessBaseApi*);
using TessBaseAPIClearAdaptiveClassifierFn = void (*)(TessBaseApi*);
using PixReadMemFn = LeptPix* (*)(const std::uint8_t* data, std::size_t size);
using PixDestroyFn = void (*)(LeptPix**);
}

// The engine's functions, all found before the helper greets its client.
struct TesseractFunctions {
    TessBaseAPICreateFn create = nullptr;
    TessBaseAPIInit3Fn init3 = nullptr;
    TessBaseAPISetPageSegModeFn set_page_seg_mode = nullptr;
    TessBaseAPISetImage2Fn set_image2 = nullptr;
    TessBaseAPIRecognizeFn recognize = nullptr;
    TessBaseAPIGetTsvTextFn get_tsv_text = nullptr;
    TessBaseAPIGetUTF8TextFn get_utf8_text = nullptr;
    TessDeleteTextFn delete_text = nullptr;
    TessBaseAPIClearFn clear = nullptr;
    TessBaseAPIClearAdaptiveClassifierFn clear_adaptive_classifier = nullptr;
    PixReadMemFn pix_read_mem = nullptr;
    PixDestroyFn pix_destroy = nullptr;
};

}  // namespace corvane::ocr_helper
