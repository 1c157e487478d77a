#pragma once
// The printer document: the page document printed on the default printer as
// one job titled "Протокол". The pages are drawn with cairo into a PDF of the
// paper's size, which the print sink sends when the document ends.
//
// Like a printer's device context, the drawing origin is the top-left corner
// of the printable area, and the 595-point layout width maps onto the whole
// width of the paper (the scale), unless the paper is shorter than A4 at that
// width: then the layout's length fits the paper's. Text and lines are placed
// in device dots, images and rectangles in points; all of them scaled alike,
// so that they stay together on any paper. With a logo (the compact
// form of a thermal printer) the logo band is printed at the top of the first
// page and text and lines move down below it; without one, everything moves
// up and left by the margin.
#include <cairo.h>
#include <pango/pango.h>

#include <memory>
#include <string>

#include "documents/Doc.h"
#include "documents/PrintSink.h"
#include "settings/Logger.h"

class WinDoc : public Doc {
public:
    // Layout points text and lines move down by below the logo band.
    static constexpr float kLogoShift = 170.0f;
    // The logo is the top-left part of this size of the given image.
    static constexpr int kLogoWidth = 150;
    static constexpr int kLogoHeight = 50;
    // Resolution of the device dots when the printer does not tell its own.
    static constexpr int kDefaultResolution = 600;

    // `logo`: an image whose top-left 150 x 50 pixels hold the logo, or null
    // for none; the document keeps a reference of its own. `sink`: where the
    // job goes (the system's CUPS destination unless given).
    explicit WinDoc(cairo_surface_t* logo = nullptr,
                    std::shared_ptr<documents::PrintSink> sink = nullptr);
    ~WinDoc() override;
    WinDoc(const WinDoc&) = delete;
    WinDoc& operator=(const WinDoc&) = delete;

    // Finds the default printer, opens a job and its first page; false when
    // any step fails (the log "printer" tells how far it got).
    bool begin() override;
    // Ends the last page and sends the job; false when it was not accepted.
    // True without an open job.
    bool end() override;
    void newPage() override;
    float drawImage(float x, float y, float w, float h, const std::wstring& file) override;
    void drawText(float x, float y, float w, float h, const std::wstring& text, int bold,
                  float size, int align) override;
    void drawRect(float x, float y, float w, float h) override;
    void fillRect(float x, float y, float w, float h, float r, float g, float b) override;
    void drawLine(float x1, float y1, float x2, float y2) override;

    // Device dots per layout point; 1.0 until a job is open.
    double scale() const { return _scale; }
    // True when the last job was accepted but waits on a stopped printer.
    bool jobWaits() const { return _jobWaits; }

private:
    struct Rect {
        int left, top, right, bottom;
    };

    static cairo_status_t collect(void* self, const unsigned char* data, unsigned int length);
    void closeSurface();
    void drawLogo();
    // Moves layout coordinates below the logo band, or up and left by the
    // margin without a logo.
    float shiftX(float x) const { return _logo ? x : x - _margin; }
    float shiftY(float y) const { return _logo ? y + kLogoShift : y - _margin; }
    int toDevice(float v) const;
    // Sets the drawing origin: device dots or points, both from the
    // printable area's corner.
    void useDots();
    void usePoints();
    PangoFontDescription* makeFont(int bold, int heightDots) const;
    // Draws text into a device rectangle, broken at words and set smaller
    // where it does not fit.
    void drawInRect(const std::string& text, PangoFontDescription* font, const Rect& rect,
                    int align);
    // The width of a text on one line, in pango units of device dots.
    int measure(const std::string& text, PangoFontDescription* font);

    std::shared_ptr<documents::PrintSink> _sink;
    cairo_surface_t* _logo = nullptr;
    std::unique_ptr<LoggerBase> _logger;
    int _margin = 10;
    double _scale = 1.0;
    // Paper points per layout point: the scale in points.
    double _fit = 1.0;
    bool _jobWaits = false;

    documents::PrintMedia _media;
    int _dpi = kDefaultResolution;
    // The printable area's corner on the paper, in dots.
    int _offsetX = 0;
    int _offsetY = 0;
    int _job = 0;
    std::string _pdf;
    cairo_surface_t* _surface = nullptr;
    cairo_t* _cr = nullptr;
};
