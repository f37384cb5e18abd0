#pragma once

#include "hosting/reports/FoldingSink.h"
#include "ports/LogPorts.h"

namespace mervane::headless {

// The error component of a host without a screen: each report goes to `reports`, naming the
// station of the control whose call made it.
class HeadlessErrorComponent final : public ErrorComponent {
  public:
    explicit HeadlessErrorComponent(hosting::FoldingSink& reports) : reports_(reports) {}

    void ErrMessage(double& number, std::string& description, std::string& source,
                    const std::string& reportText, bool firstReport) override;

  private:
    hosting::FoldingSink& reports_;
};

// Makes `reports` receive the error reports of every control of the process.
void installHeadlessErrorComponent(hosting::FoldingSink& reports);

}  // namespace mervane::headless
