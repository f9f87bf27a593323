#pragma once

#include <QCursor>
#include <QGuiApplication>

// The wait cursor for as long as the object lives: one line at the top of any operation that
// can keep a big document busy for a noticeable time.
class BusyCursor final
{
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};
