#pragma once
// The workpiece's protocol operation: the protocol writer that the program
// registers with the workpiece at start-up.
#include <cairo.h>

#include <memory>
#include <string>

#include "documents/PrintSink.h"
#include "documents/Protocol.h"
#include "workpiece/ProtocolWriter.h"

namespace documents {

// Writes the protocol of a workpiece: takes its document number, customer
// and operator (without a trailing "!"), fills its empty "expert",
// "manufacturerName" and "manufacturerAddress" texts from the operator and
// the settings, and lets a Protocol write it. 0 when done, 1 when the output
// failed.
int makeProtocol(Piece& piece, const std::wstring* path, const ProtocolSetup& setup);

class PieceProtocolWriter : public ProtocolWriter {
public:
    // `logo`: as ProtocolSetup::logo; the writer keeps a reference of its own.
    explicit PieceProtocolWriter(cairo_surface_t* logo = nullptr,
                                 std::shared_ptr<PrintSink> printSink = nullptr);
    ~PieceProtocolWriter() override;
    PieceProtocolWriter(const PieceProtocolWriter&) = delete;
    PieceProtocolWriter& operator=(const PieceProtocolWriter&) = delete;

    // The kind flag has no effect on the output. 1 for a workpiece that is
    // not a Piece.
    int write(WorkpieceBase& piece, bool kind, const std::wstring* path) override;

private:
    ProtocolSetup _setup;
};

// Makes the program's protocol writer and registers it with the workpiece
// (replacing one registered before). Called once by the program's entry.
void registerProtocolWriter(cairo_surface_t* logo = nullptr,
                            std::shared_ptr<PrintSink> printSink = nullptr);

}  // namespace documents
