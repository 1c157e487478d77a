#pragma once
// The hook through which a workpiece writes its protocol. The documents
// library implements the writer and the program registers it at start-up, so
// that the workpiece library never depends on the documents.
#include <string>

class WorkpieceBase;

class ProtocolWriter {
public:
    virtual ~ProtocolWriter() = default;
    // Lays the protocol of the workpiece out and outputs it: kind selects the
    // protocol, path the PDF file (null: the printer). 0 when done, 1 when
    // the output failed.
    virtual int write(WorkpieceBase& piece, bool kind, const std::wstring* path) = 0;
};

// The registered writer (not owned), null until one is registered.
void setProtocolWriter(ProtocolWriter* writer);
ProtocolWriter* protocolWriter();
