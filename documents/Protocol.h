#pragma once
// The layout of one protocol output. A protocol loads its header texts,
// chooses its document (a PDF file, the printer, or the compact strip form on
// a thermal printer) and lays out the balancing protocol: one A4 page with
// the header, the machine and rotor data, the runs of the current balancing
// series (at most ten rows) and the conclusion. A workpiece of the test-rotor
// scheme gets the machine-test protocol instead, through the same object.
//
// A protocol reads the workpiece's runs, which changes its current run and
// result table. The balancing protocol gives both back as they were; the
// machine-test protocol leaves run 33, the last run of the test series that
// its compensator check computes, as the current run. The runtime setting of
// the mandrel compensation, switched while a protocol works, is always given
// back.
#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "documents/Doc.h"
#include "documents/PrintSink.h"

class Config;
class Piece;
struct IsoEvaluation;
struct IsoSeries;

namespace documents {

// What the protocols are printed with, beyond the workpiece and the settings.
struct ProtocolSetup {
    // An image whose top-left 150 x 50 pixels hold the logo printed above
    // the compact form (the UI bitmap); null: no logo band. Not owned: it
    // must outlive the protocol.
    cairo_surface_t* logo = nullptr;
    // Where printed protocols go; null: the system's default destination.
    std::shared_ptr<PrintSink> printSink;
    // The header image of the full form, in the working folder.
    std::wstring headerImage = L"protocol.jpg";
    // The logo of the machine-test protocol's page headers, in the working
    // folder.
    std::wstring isoLogoImage = L"iso_logo.jpg";
    // The folder the machine-test protocol's diagram images are drawn into
    // (once, when missing), relative to the working folder.
    std::wstring isoImageFolder = L"iso";
};

// The header files: address and phone lines, in the working folder.
inline constexpr const wchar_t* kBalancingHeaderFile = L"protocol.cfg";
inline constexpr const wchar_t* kIsoHeaderFile = L"iso.cfg";

}  // namespace documents

class Protocol {
public:
    // Layout constants, in points.
    static constexpr float kPageWidth = 595;
    static constexpr float kRowHeight = 16;
    static constexpr float kLabelSize = 12;
    static constexpr float kCompactLabelSize = 10;
    static constexpr float kValueSize = 12;
    static constexpr float kHeaderTop = 27;
    static constexpr float kLeftMargin = 46;
    static constexpr float kRightMargin = 32;
    static constexpr float kHeaderHeight = 50;
    static constexpr float kColumn1 = 100;
    static constexpr float kColumn2 = 140;
    static constexpr float kColumn3 = 140;
    static constexpr float kGroupGap = 10;
    static constexpr float kInset = 2;
    static constexpr int kMaxRows = 10;

    // The texts belong to the protocol; the workpiece is not owned.
    Protocol(Piece& piece, std::wstring operatorName, std::wstring docNumber, std::wstring client,
             documents::ProtocolSetup setup = {});
    // Deletes the document.
    ~Protocol();
    Protocol(const Protocol&) = delete;
    Protocol& operator=(const Protocol&) = delete;

    // Writes the protocol into the PDF file `path`, or prints it when there
    // is none. 0 when it was produced; 1 when not (no printer, a job that did
    // not start or was not accepted, a file that was not written); 2 when
    // the print job was accepted by a stopped printer and waits there.
    int write(const std::wstring* path);

    // The balancing protocol on the document, in its full or compact form;
    // `header` holds the header texts. 0 or 1 as write.
    int writeBalancing(Config& header, bool compact);
    // The machine-test protocol: seven A4 pages (six when the series has no
    // run of the Umar check); 0 or 1 as write.
    int writeIso(Config& header);

private:
    void drawHeader(Config& header);
    void drawRotorData();
    void drawRunTableHeader();
    // The values of a run from x on at y; run -1 draws the column titles.
    void drawRunRow(int run, float x, float y);
    void drawConclusion();
    void drawThermalForm();

    // The pages of the machine-test protocol; `page` is the layout page 1-7.
    void drawIsoPageHeader(Config& header, int page);
    void drawIsoTestSetup();
    void drawIsoUmarRuns();
    void drawIsoUmarCheck(Config& header);
    void drawIsoUrrTest(Config& header);
    void drawIsoCompensatorTest(Config& header);
    void drawIsoConclusions();
    // The file of a diagram image of the machine-test protocol.
    std::wstring isoImage(const char* name) const;

    // The planes every list of the protocol shows, in order: the planes of
    // the workpiece, or plane 2 alone with single-plane coefficients.
    std::vector<int> planeOrder();
    // True when no listed plane exceeds its tolerance in the current results.
    bool inTolerance();
    // A left-aligned text of the program's own ("|" marks subscripts).
    void text(float x, float y, float w, float h, const std::wstring& text, float size,
              bool bold = false);
    // A left-aligned text that holds something typed (names, customers,
    // settings and header texts): written as it stands.
    void typed(float x, float y, float w, float h, const std::wstring& text, float size,
               bool bold = false);

    Piece& _piece;
    std::wstring _operator;
    std::wstring _pieceName;
    std::wstring _docNumber;
    std::wstring _client;
    documents::ProtocolSetup _setup;
    std::unique_ptr<Doc> _doc;
    // The running vertical position of the layout.
    float _y = 0;
    float _labelSize = kLabelSize;
    // The layout's left edge and width.
    float _left = kLeftMargin;
    float _width = kPageWidth - kLeftMargin - kRightMargin;
    // Width of one column of the run table.
    float _columnUnit = 0;
    int _runCount = 0;
    // One group of letters per plane, one letter per column of the run
    // table: m mass, l its angle, a amplitude, p phase, d unbalance (and k
    // the unbalance's angle, which no table uses).
    std::string _columnCode;
    // The machine-test protocol: its number (the second of the day the
    // series started), the series and its evaluation while it is written.
    int _protocolNumber = 0;
    const IsoSeries* _isoSeries = nullptr;
    const IsoEvaluation* _iso = nullptr;
};
