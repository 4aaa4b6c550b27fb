#include "flash/flash_run.h"

#include "flash/production_mode.h"

namespace kolbix::flash {

SessionSettings sessionSettingsFor(const FlashOptions& options,
                                   const FlashEnvironment& environment) {
    SessionSettings settings;
    settings.hexPath = options.hexPath;
    settings.reboot = !options.noReboot;
    settings.timeoutSeconds = options.timeoutSeconds;
    settings.verbose = options.verbose;
    settings.interruptFd = environment.interruptFd;
    settings.interrupted = environment.interrupted;
    return settings;
}

int runFlash(const FlashOptions& options, FlashEnvironment& environment) {
    if (options.all)
        return runProductionMode(options, environment);
    BoardSession session(sessionSettingsFor(options, environment), environment.devices,
                         environment.output, environment.mirror);
    return session.run();
}

}  // namespace kolbix::flash
