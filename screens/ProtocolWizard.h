#pragma once
// The protocol wizard: a chain of keyboard prompts for the texts a protocol
// prints (document or serial number, customer; for the machine test the
// organisation, the expert and the place of the test), each answer stored in
// the workpiece, and then the protocol printed or saved as a PDF file in the
// folder protocols of the program's folder on the USB drive.
class Controller;
class View;
class WorkpieceBase;

namespace protocol_wizard {
// Steps a caller starts at.
inline constexpr int kWholeWizard = 0;
inline constexpr int kNumberAndCustomer = 10;  // the two prompts, no output
// The reply the saved-protocol and error notices send with their "OK".
inline constexpr int kNoticeClosed = 5;
}  // namespace protocol_wizard

// Runs the wizard over `owner` from `step`. `print`: print the protocol,
// otherwise save it on the drive. `returnId` (0: none) is sent to the owner
// at the end instead of closing the last prompt. With `ownsPiece` the wizard
// takes the workpiece over and deletes it when it ends (the history list's
// viewed records); otherwise the caller keeps it.
void runProtocolWizard(Controller* owner, WorkpieceBase* piece, bool print, int returnId, int step,
                       bool ownsPiece = false);

// Prints the workpiece's protocol (`kind` as Piece::makeProtocol) with the
// wait notice laid over the View's current screen while the printer is
// worked; the protocol writer's result.
int printProtocol(View& view, WorkpieceBase& piece, bool kind);

// Tells the operator over the View's current screen what a print came to: a
// print that failed as error 9909, a job that waits on a stopped printer as
// a notice; nothing for a print that went out.
void reportPrint(View& view, int result);
