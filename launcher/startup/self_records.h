// What self-management leaves in the data folder's log: one line for each end
// of its steps that has something to say.
#pragma once

#include "records/report.h"
#include "selfmanage/selfmanage.h"

namespace lumo {

void logSettled(const Records& records, const SettleEnd& end);
void logSelfUpdate(const Records& records, const SelfUpdateEnd& end);

}  // namespace lumo
