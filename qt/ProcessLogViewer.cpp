#include "qt/ProcessLogViewer.h"

#include <QProcess>
#include <QStringList>

namespace mervane::qt {
namespace {

constexpr int StartMilliseconds = 5000;

class StartedViewer final : public ViewerProcess {
  public:
    explicit StartedViewer(std::unique_ptr<QProcess> process) : process_(std::move(process)) {}

    // A wait that fails for another reason than its time limit counts as the end of the viewer.
    bool WaitForExit(int milliseconds) override {
        if (process_->waitForFinished(milliseconds)) {
            return true;
        }
        return process_->state() == QProcess::NotRunning;
    }

  private:
    std::unique_ptr<QProcess> process_;
};

}  // namespace

QString ProcessLogViewer::program() {
    const QString named = qEnvironmentVariable("MERVANE_LOG_VIEWER");
    return named.isEmpty() ? QStringLiteral("xdg-open") : named;
}

std::unique_ptr<ViewerProcess> ProcessLogViewer::Start(const std::vector<std::string>& arguments) {
    QStringList list;
    for (const std::string& argument : arguments) {
        list << QString::fromStdString(argument);
    }
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(program(), list);
    if (!process->waitForStarted(StartMilliseconds)) {
        return nullptr;
    }
    return std::make_unique<StartedViewer>(std::move(process));
}

}  // namespace mervane::qt
