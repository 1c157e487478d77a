/*
 * Sends PDF documents to a print queue through the CUPS client library, over one connection that
 * is made on demand and kept between calls. media and startJob go through open, which keeps the
 * destination and its details for the next call with the same name. A job needs startJob first and
 * then finishJob with the number it returned, on the destination still open. Failed steps leave
 * their cause in _lastError, and a timeout also drops the connection and the destination, so the
 * next open starts afresh.
 */
#include "documents/CupsPrintSink.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace documents {

namespace {

// CUPS gives sizes in hundredths of millimetres.
double toPoints(int hundredthsOfMm) {
    // An inch is 2540 hundredths of a millimetre and 72 points: the A4 width of 21000 gives 595.3
    // points.
    return hundredthsOfMm * 72.0 / 2540.0;
}

}  // namespace

// Zero or a negative wait becomes 1 ms, so the bound stays positive whatever the caller passes.
CupsPrintSink::CupsPrintSink(int timeoutMs) : _timeoutMs(timeoutMs > 0 ? timeoutMs : 1) {}

CupsPrintSink::~CupsPrintSink() {
    // The destination details were obtained over the connection, so they are freed while it still
    // exists.
    release();
    disconnect();
}

void CupsPrintSink::release() {
    if (_info) cupsFreeDestInfo(_info);
    // cupsGetNamedDest returns a single destination, freed as an array of one. The pointers are
    // set to null afterwards, so a second release does nothing.
    if (_dest) cupsFreeDests(1, _dest);
    _info = nullptr;
    _dest = nullptr;
    _name.clear();
}

void CupsPrintSink::disconnect() {
    if (_http) httpClose(_http);
    _http = nullptr;
}

http_t* CupsPrintSink::connection() {
    if (_http) return _http;
    const char* server = cupsServer();
    const int port = ippPort();
    // AF_UNSPEC allows both IPv4 and IPv6; the 1 asks for a blocking connection, and the last null
    // means that there is no cancel flag.
    _http =
        httpConnect2(server, port, nullptr, AF_UNSPEC, cupsEncryption(), 1, _timeoutMs, nullptr);
    if (!_http) {
        const char* cause = cupsLastErrorString();
        _lastError = std::string("print server ") + (server ? server : "(none)") + ":" +
                     std::to_string(port) +
                     " not reachable: " + (cause ? cause : "no reason given");
        return nullptr;
    }
    // Without a callback a wait that runs out ends the exchange with an error.
    httpSetTimeout(_http, _timeoutMs / 1000.0, nullptr, nullptr);
    return _http;
}

void CupsPrintSink::noteError(const char* step) {
    const char* text = cupsLastErrorString();
    _lastError = std::string(step) + ": " + (text && *text ? text : "no reason given");
    // After a timeout _http, _dest and _info are null when this returns, so a caller has to leave
    // without using them again.
    if (_http && httpError(_http) == ETIMEDOUT) {
        char bound[64];
        std::snprintf(bound, sizeof bound, " (no answer from the print server within %.1f s)",
                      _timeoutMs / 1000.0);
        _lastError += bound;
        // A connection that ran out of time is in an unknown state.
        release();
        disconnect();
    }
}

std::string CupsPrintSink::defaultDestination() {
    http_t* http = connection();
    if (!http) return {};
    // A null name asks for the default destination.
    cups_dest_t* dest = cupsGetNamedDest(http, nullptr, nullptr);
    if (!dest) {
        noteError("no default destination");
        return {};
    }
    std::string name = dest->name ? dest->name : "";
    cupsFreeDests(1, dest);
    return name;
}

bool CupsPrintSink::open(const std::string& destination) {
    // The details are not asked for again while the name stays the same; media and startJob for
    // one destination share a single lookup.
    if (_info && _name == destination) return true;
    release();
    http_t* http = connection();
    if (!http) return false;
    _dest = cupsGetNamedDest(http, destination.c_str(), nullptr);
    if (_dest) _info = cupsCopyDestInfo(http, _dest);
    // A null _info covers both failures, and _dest tells which step it was. noteError may have
    // released everything already, which the release after it tolerates.
    if (!_info) {
        noteError(_dest ? "destination details not read" : "destination not found");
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
    if (cupsGetDestMediaDefault(_http, _dest, _info, CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
        media.width = toPoints(size.width);
        media.length = toPoints(size.length);
        media.left = toPoints(size.left);
        media.top = toPoints(size.top);
        media.right = toPoints(size.right);
        media.bottom = toPoints(size.bottom);
    } else {
        // A queue without a driver (a raw queue) tells no media details, only
        // the name of its default media; its margins are unknown, so none.
        ipp_attribute_t* name = cupsFindDestDefault(_http, _dest, _info, "media");
        const char* text = name ? ippGetString(name, 0, nullptr) : nullptr;
        // The self-describing name is tried first (iso_a4_210x297mm), then the older form
        // (iso-a4).
        pwg_media_t* known = text ? pwgMediaForPWG(text) : nullptr;
        if (!known && text) known = pwgMediaForLegacy(text);
        if (!known) {
            _lastError = std::string("unknown default media ") + (text ? text : "(none)");
            return std::nullopt;
        }
        media.width = toPoints(known->width);
        media.length = toPoints(known->length);
    }
    if (ipp_attribute_t* res = cupsFindDestDefault(_http, _dest, _info, "printer-resolution")) {
        ipp_res_t units;
        int yres = 0;
        int xres = ippGetResolution(res, 0, &yres, &units);
        // Only the horizontal resolution is used. 118 dots per cm is 299.72 per inch; adding 0.5
        // before the cut gives 300.
        media.resolution = units == IPP_RES_PER_CM ? static_cast<int>(xres * 2.54 + 0.5) : xres;
    }
    return media;
}

int CupsPrintSink::startJob(const std::string& destination, const std::string& title) {
    if (!open(destination)) return 0;
    int job = 0;
    // The success codes of IPP end at this one, so a job created with ignored or conflicting
    // options still counts as created.
    if (cupsCreateDestJob(_http, _dest, _info, &job, title.c_str(), 0, nullptr) >
        IPP_STATUS_OK_CONFLICTING) {
        noteError("job not created");
        return 0;
    }
    // finishJob names the document by this title.
    _title = title;
    return job;
}

bool CupsPrintSink::finishJob(int job, std::string_view pdf) {
    // Cleared before any check, so a failed call does not leave the answer of the job before.
    _jobWaits = false;
    if (!_info || job <= 0) return false;
    // The final 1 marks the last document of the job, so the scheduler need not wait for more.
    // CONTINUE means that it is ready for the data.
    if (cupsStartDestDocument(_http, _dest, _info, job, _title.c_str(), CUPS_FORMAT_PDF, 0, nullptr,
                              1) != HTTP_STATUS_CONTINUE) {
        noteError("document not started");
        return false;
    }
    bool sent = cupsWriteRequestData(_http, pdf.data(), pdf.size()) == HTTP_STATUS_CONTINUE;
    // Called even when the write failed, to end the request and collect the scheduler's answer;
    // the document counts as accepted only if both steps succeeded.
    ipp_status_t status = cupsFinishDestDocument(_http, _dest, _info);
    if (!sent || status > IPP_STATUS_OK_CONFLICTING) {
        noteError("document not accepted");
        return false;
    }
    // The state as it is now: a queue paused after it was opened counts too.
    if (cups_dest_t* now = cupsGetNamedDest(_http, _name.c_str(), nullptr)) {
        const char* state = cupsGetOption("printer-state", now->num_options, now->options);
        // The option is a number written as text: "5" is the stopped state. A missing option
        // counts as not waiting.
        _jobWaits = state && std::atoi(state) == IPP_PSTATE_STOPPED;
        cupsFreeDests(1, now);
    }
    return true;
}

void CupsPrintSink::cancelJob(int job) {
    // Needs the destination and connection still open. Without them, or with the 0 that startJob
    // returns on failure, nothing is sent.
    if (_dest && _http && job > 0) cupsCancelDestJob(_http, _dest, job);
}

std::shared_ptr<PrintSink> systemPrintSink() {
    return std::make_shared<CupsPrintSink>();
}

}  // namespace documents
