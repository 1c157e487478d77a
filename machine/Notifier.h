#pragma once
// Notifier: how the machine's worker thread tells the window that something
// happened. The payload is 0 (a measurement session completed, the operator
// wait began or ended, or the '-' key) or the code of a process that has
// ended. The program turns it into an event of the window's own loop; tests
// record it. notify never blocks the worker and keeps the order of the calls.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void notify(int code) = 0;
};
