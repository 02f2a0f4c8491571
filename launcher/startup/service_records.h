// What the service steps leave in the data folder's log: one line for each
// note they make.
#pragma once

#include "records/report.h"
#include "service/reconcile.h"

namespace lumo {

class ServiceRecords final : public ServiceObserver {
 public:
  explicit ServiceRecords(const Records& records) : records_(records) {}
  void noted(const ServiceNote& note) override;

 private:
  Records records_;
};

}  // namespace lumo
