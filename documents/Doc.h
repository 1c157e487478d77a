#pragma once
// The page document every protocol is laid out on. The layouts know only
// these operations; the PDF document and the printer document carry them out.
// Coordinates are points on an A4 page, origin at the top-left corner, x to
// the right and y downwards (x from 0 to 595, y from 0 to about 845).
#include <string>

class Doc {
public:
    // Text alignment of drawText.
    static constexpr int kAlignCenter = 0;
    static constexpr int kAlignLeft = 1;
    static constexpr int kAlignRight = 2;
    // Added to the alignment of drawText for a text that someone typed (a
    // name, a customer, a settings text): it is written as it stands, a "|"
    // in it included. Only the program's own texts carry subscript marks.
    static constexpr int kPlainText = 4;

    virtual ~Doc() = default;

    // Opens the output and its first page; false: there is no output.
    virtual bool begin() = 0;
    // Finishes the output; false: the output was not completed (the file was
    // not saved, the print job was not accepted).
    virtual bool end() = 0;
    // Ends the current page and starts the next one.
    virtual void newPage() = 0;
    // Draws an image file fitted into the box w x h at (x, y) keeping its
    // aspect ratio; returns the width drawn, 0 when nothing was drawn.
    virtual float drawImage(float x, float y, float w, float h, const std::wstring& file) = 0;
    // Draws a text into the box: bold 0 regular, 1 bold; size in points;
    // align kAlignCenter, kAlignLeft or kAlignRight, plus kPlainText for a
    // typed text. A text without "|" (or a plain one) is broken at word
    // boundaries inside the box and set smaller where it does not fit, never
    // cut. A text with "|" is a run of
    // segments written on one line from the box's left edge, alternately at
    // full size and at two thirds of it lowered (U|mar: U with subscript mar).
    virtual void drawText(float x, float y, float w, float h, const std::wstring& text, int bold,
                          float size, int align) = 0;
    // Outline of a rectangle.
    virtual void drawRect(float x, float y, float w, float h) = 0;
    // Filled rectangle; colour components 0.0 to 1.0.
    virtual void fillRect(float x, float y, float w, float h, float r, float g, float b) = 0;
    // Straight line.
    virtual void drawLine(float x1, float y1, float x2, float y2) = 0;
};
