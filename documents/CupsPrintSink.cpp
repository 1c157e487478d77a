#include "documents/CupsPrintSink.h"

namespace documents {

namespace {

// CUPS gives sizes in hundredths of millimetres.
double toPoints(int hundredthsOfMm) {
    return hundredthsOfMm * 72.0 / 2540.0;
}

}  // namespace

CupsPrintSink::~CupsPrintSink() {
    release();
}

void CupsPrintSink::release() {
    if (_info) cupsFreeDestInfo(_info);
    if (_dest) cupsFreeDests(1, _dest);
    _info = nullptr;
    _dest = nullptr;
    _name.clear();
}

void CupsPrintSink::noteError() {
    const char* text = cupsLastErrorString();
    _lastError = text ? text : "";
}

std::string CupsPrintSink::defaultDestination() {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (!dest) {
        noteError();
        return {};
    }
    std::string name = dest->name ? dest->name : "";
    cupsFreeDests(1, dest);
    return name;
}

bool CupsPrintSink::open(const std::string& destination) {
    if (_info && _name == destination) return true;
    release();
    _dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, destination.c_str(), nullptr);
    if (_dest) _info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, _dest);
    if (!_info) {
        noteError();
        release();
        return false;
    }
    _name = destination;
    return true;
}

std::optional<PrintMedia> CupsPrintSink::media(const std::string& destination) {
    if (!open(destination)) return std::nullopt;
    PrintMedia media;
    cups_size_t size;
    if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, _dest, _info, CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
        media.width = toPoints(size.width);
        media.length = toPoints(size.length);
        media.left = toPoints(size.left);
        media.top = toPoints(size.top);
        media.right = toPoints(size.right);
        media.bottom = toPoints(size.bottom);
    } else {
        // A queue without a driver (a raw queue) tells no media details, only
        // the name of its default media; its margins are unknown, so none.
        ipp_attribute_t* name = cupsFindDestDefault(CUPS_HTTP_DEFAULT, _dest, _info, "media");
        const char* text = name ? ippGetString(name, 0, nullptr) : nullptr;
        pwg_media_t* known = text ? pwgMediaForPWG(text) : nullptr;
        if (!known && text) known = pwgMediaForLegacy(text);
        if (!known) {
            _lastError = std::string("unknown default media ") + (text ? text : "(none)");
            return std::nullopt;
        }
        media.width = toPoints(known->width);
        media.length = toPoints(known->length);
    }
    if (ipp_attribute_t* res =
            cupsFindDestDefault(CUPS_HTTP_DEFAULT, _dest, _info, "printer-resolution")) {
        ipp_res_t units;
        int yres = 0;
        int xres = ippGetResolution(res, 0, &yres, &units);
        media.resolution = units == IPP_RES_PER_CM ? static_cast<int>(xres * 2.54 + 0.5) : xres;
    }
    return media;
}

int CupsPrintSink::startJob(const std::string& destination, const std::string& title) {
    if (!open(destination)) return 0;
    int job = 0;
    if (cupsCreateDestJob(CUPS_HTTP_DEFAULT, _dest, _info, &job, title.c_str(), 0, nullptr) >
        IPP_STATUS_OK_CONFLICTING) {
        noteError();
        return 0;
    }
    _title = title;
    return job;
}

bool CupsPrintSink::finishJob(int job, std::string_view pdf) {
    if (!_info || job <= 0) return false;
    if (cupsStartDestDocument(CUPS_HTTP_DEFAULT, _dest, _info, job, _title.c_str(), CUPS_FORMAT_PDF,
                              0, nullptr, 1) != HTTP_STATUS_CONTINUE) {
        noteError();
        return false;
    }
    bool sent =
        cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.data(), pdf.size()) == HTTP_STATUS_CONTINUE;
    ipp_status_t status = cupsFinishDestDocument(CUPS_HTTP_DEFAULT, _dest, _info);
    if (!sent || status > IPP_STATUS_OK_CONFLICTING) {
        noteError();
        return false;
    }
    return true;
}

void CupsPrintSink::cancelJob(int job) {
    if (_dest && job > 0) cupsCancelDestJob(CUPS_HTTP_DEFAULT, _dest, job);
}

std::shared_ptr<PrintSink> systemPrintSink() {
    return std::make_shared<CupsPrintSink>();
}

}  // namespace documents
