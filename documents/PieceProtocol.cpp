/*
 * Connects a measured piece with the protocol that is written for it. A registered
 * PieceProtocolWriter receives a workpiece, checks that it is a Piece and passes it to
 * makeProtocol with its stored logo and print sink. makeProtocol completes the piece's texts and
 * lets a Protocol do the writing.
 */
#include "documents/PieceProtocol.h"

#include "settings/Logger.h"
#include "settings/Settings.h"
#include "workpiece/Piece.h"

namespace documents {

int makeProtocol(Piece& piece, const std::wstring* path, const ProtocolSetup& setup) {
    // The texts go to the store directly: filling them in is no change of
    // the series that its history file should record.
    Storage& store = piece.storage();
    std::wstring docNumber = store.getString("doc_n");
    std::wstring client = store.getString("client");
    std::wstring operatorName = store.getString("operator");
    // A trailing "!" marks an operator with extended rights.
    if (!operatorName.empty() && operatorName.back() == L'!') operatorName.pop_back();

    // Uses the name already stripped of its "!". Only empty texts are filled, so a value once
    // stored stays when the operator or the settings change later.
    if (store.getString("expert").empty()) store.setString("expert", operatorName);
    const struct {
        const char* key;
        int setting;
    } fromSettings[] = {{"manufacturerName", setting::manufacturerName},
                        {"manufacturerAddress", setting::manufacturerAddress}};
    for (const auto& text : fromSettings)
        if (store.getString(text.key).empty())
            store.setString(text.key, mainConfig().item(text.setting).getStr());

    Protocol protocol(piece, std::move(operatorName), std::move(docNumber), std::move(client),
                      setup);
    return protocol.write(path);
}

PieceProtocolWriter::PieceProtocolWriter(cairo_surface_t* logo,
                                         std::shared_ptr<PrintSink> printSink) {
    // The writer holds its own reference to the surface, released in the destructor, so the caller
    // may drop its own.
    _setup.logo = logo ? cairo_surface_reference(logo) : nullptr;
    _setup.printSink = std::move(printSink);
}

PieceProtocolWriter::~PieceProtocolWriter() {
    if (_setup.logo) cairo_surface_destroy(_setup.logo);
}

int PieceProtocolWriter::write(WorkpieceBase& base, bool, const std::wstring* path) {
    auto* piece = dynamic_cast<Piece*>(&base);
    if (!piece) {
        logLine(mainLog(), "Protocol: not a workpiece of this program");
        // Nothing is written for a foreign workpiece; the non-zero result tells the caller.
        return 1;
    }
    return makeProtocol(*piece, path, _setup);
}

void registerProtocolWriter(cairo_surface_t* logo, std::shared_ptr<PrintSink> printSink) {
    static std::unique_ptr<PieceProtocolWriter> writer;
    // The old writer is unregistered before the assignment below destroys it, so no dangling
    // pointer stays registered. The static pointer keeps the new one alive afterwards.
    setProtocolWriter(nullptr);
    writer = std::make_unique<PieceProtocolWriter>(logo, std::move(printSink));
    setProtocolWriter(writer.get());
}

}  // namespace documents
