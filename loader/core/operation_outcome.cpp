#include "loader/core/operation_outcome.h"

#include "loader/core/loader_state.h"

namespace kolbix {

void OutcomeListener::operationBegan(OperationKind, int64_t) {}
void OutcomeListener::stageBegan(OperationStage) {}
void OutcomeListener::progressed(int, int) {}
void OutcomeListener::operationEnded(const OperationOutcome&) {}

namespace {

class IgnoredOutcomes : public OutcomeListener {};

}  // namespace

OutcomeListener& outcomesOf(LoaderState& state) {
    // Holds nothing, so one serves every state in every thread.
    static IgnoredOutcomes ignored;
    return state.outcomes ? *state.outcomes : ignored;
}

FileProblem problemOfRead(const FileReadFailure& failure) {
    FileProblem problem;
    switch (failure.kind) {
        case FileReadFailure::Kind::ParseError:
            problem.fault = FileFault::ParseError;
            problem.line = failure.line;
            break;
        case FileReadFailure::Kind::NotRegularFile:
            problem.fault = FileFault::NotRegularFile;
            break;
        default:
            problem.fault = FileFault::Unreadable;
            problem.systemError = failure.systemError;
            break;
    }
    return problem;
}

}  // namespace kolbix
