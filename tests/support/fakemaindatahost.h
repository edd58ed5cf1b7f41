#pragma once

#include "store/datamodule/maindata.h"

#include <QList>

namespace sw::test {

// The main window as the data module sees it, with the answers a test sets and the
// calls it can check. endProgram() returns, so OpenDatabase reports false instead of
// ending the test.
class FakeMainDataHost : public store::MainDataHost
{
public:
    bool ordersActive = false;
    bool customersActive = false;
    int endCalls = 0;
    QList<bool> cursor;  // every setStartCursor call, in order

    bool ordersViewActive() const override { return ordersActive; }
    bool customersViewActive() const override { return customersActive; }
    void endProgram() override { ++endCalls; }
    void setStartCursor(bool on) override { cursor.append(on); }
};

}  // namespace sw::test
