#pragma once

#include <QtGlobal>

namespace platform {

// How much the line to the sync server carries in one statement, learnt from the statements
// that went: what a save sends at length (a picture in pieces, records in batches) goes in
// statements sized to take a share of a statement's bound (the client's or the server's,
// whichever is shorter) at the rate the line was last seen to carry. Anything then crosses a
// slow line in statements that end well inside the bound, and a line that slows down on the
// way costs one statement, not the save.
class LinePace {
public:
    // What the first statement sends, before the line was seen to carry anything.
    static constexpr qsizetype firstBytes = 32 * 1024;
    // Smaller statements would spend the line on their own overhead.
    static constexpr qsizetype smallestBytes = 4 * 1024;

    // clientSeconds: the client's own bound on a statement; largestBytes: what one statement
    // may send at most.
    LinePace(int clientSeconds, qsizetype largestBytes);

    // The server's bound on the account's statements, in seconds; 0 when it sets none.
    void setServerBound(qint64 seconds);
    // The bytes the next statement sends.
    qsizetype bytes() const { return bytes_; }
    // A statement that sent `size` bytes went through in `seconds`; `full` when it sent all
    // that bytes() allowed, so that the line, not what there was to send, set its time.
    void went(qsizetype size, double seconds, bool full);
    // Whether a statement that failed after `seconds` most likely met its bound (it took far
    // longer than it was sized for), so that a smaller one may get through, rather than being
    // refused or losing the server.
    bool metBound(double seconds) const;
    // A statement of `size` bytes met its bound: the next ones send a quarter of it.
    void slowedDown(qsizetype size);
    // The bound on a statement, the client's or the server's, whichever is shorter.
    double boundSeconds() const;

private:
    double statementSeconds() const;

    int clientSeconds_;
    qint64 serverSeconds_ = 0;
    qsizetype largest_;
    qsizetype bytes_ = firstBytes;
};

} // namespace platform
