#pragma once
// The page document as a PDF file: the two protocol faces embedded as
// subset fonts, UTF-8 text, compressed streams, one A4 page after another.
// The file is written when the document ends.
#include <hpdf.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "documents/Doc.h"
#include "platform/Files.h"

class PdfDoc : public Doc {
public:
    // The PDF page has its origin at the bottom left: a point at y is placed
    // at kFlip - y. Three points more than the page height, as every
    // protocol layout was drawn against it.
    static constexpr float kFlip = 845.0f;

    // The regular and the bold face, in this order.
    using FontFiles = std::array<platform::Path, 2>;

    // Writes `path`, with the program's two protocol faces.
    explicit PdfDoc(std::wstring path);
    // Writes `path`, with these font files.
    PdfDoc(std::wstring path, FontFiles fonts);
    ~PdfDoc() override;
    PdfDoc(const PdfDoc&) = delete;
    PdfDoc& operator=(const PdfDoc&) = delete;

    // Ends a document still open, then starts a new one with both fonts and
    // the first page; false when the document cannot be made or a font file
    // cannot be loaded.
    bool begin() override;
    // Saves the file and closes the document; false when it was not saved.
    // True without an open document.
    bool end() override;
    void newPage() override;
    float drawImage(float x, float y, float w, float h, const std::wstring& file) override;
    void drawText(float x, float y, float w, float h, const std::wstring& text, int bold,
                  float size, int align) override;
    void drawRect(float x, float y, float w, float h) override;
    void fillRect(float x, float y, float w, float h, float r, float g, float b) override;
    void drawLine(float x1, float y1, float x2, float y2) override;

    // The author the next document names (the operator); none when empty.
    void setAuthor(std::wstring author) { _author = std::move(author); }

    // The error number the PDF library reported last; 0 when none.
    HPDF_STATUS lastError() const { return _lastError; }

private:
    struct CachedImage {
        HPDF_Image image;  // null when the file could not be loaded
        std::wstring file;
    };

    static void onPdfError(HPDF_STATUS error, HPDF_STATUS detail, void* self);
    // The library refuses every call while an error is pending; each
    // operation starts from a clean state so that one failed call costs only
    // its own output.
    void clearError();
    HPDF_Image loadImage(const std::wstring& file);
    bool save();
    void close();
    void drawBoxText(const std::string& text, HPDF_Font font, float x, float y, float w, float h,
                     float size, int align);
    void drawSegments(const std::string& text, HPDF_Font font, float x, float y, float size);

    void setInfo();

    std::wstring _path;
    std::wstring _author;
    std::optional<FontFiles> _fontFiles;
    HPDF_Doc _pdf = nullptr;
    HPDF_Page _page = nullptr;
    HPDF_STATUS _lastError = 0;
    std::array<std::string, 2> _fontNames;
    // Images already loaded into this document; the handles belong to it, so
    // the cache is emptied whenever a document starts or ends.
    std::vector<CachedImage> _images;
};
