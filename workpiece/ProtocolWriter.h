#pragma once
// The hook through which a workpiece writes its protocol. The documents
// library implements the writer and the program registers it at start-up, so
// that the workpiece library never depends on the documents.
#include <string>

class WorkpieceBase;

// The results of a protocol output.
inline constexpr int kProtocolDone = 0;
inline constexpr int kProtocolFailed = 1;
inline constexpr int kProtocolWaits = 2;

class ProtocolWriter {
public:
    virtual ~ProtocolWriter() = default;
    // Lays the protocol of the workpiece out and outputs it: kind selects the
    // protocol, path the PDF file (null: the printer). kProtocolDone,
    // kProtocolFailed, or kProtocolWaits for a print job that was accepted by
    // a stopped (paused) printer.
    virtual int write(WorkpieceBase& piece, bool kind, const std::wstring* path) = 0;
};

// The registered writer (not owned), null until one is registered.
void setProtocolWriter(ProtocolWriter* writer);
ProtocolWriter* protocolWriter();
