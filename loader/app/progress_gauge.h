#pragma once
// The progress dialog's gauge, which the sequencer sets once per block. Each value is kept at
// once, but the widget is repainted only now and then: under X a repaint can cost more than a
// block takes to write. The widget always catches up: after the last change of a burst, when
// the value reaches the range, and on flush(). A repaint starts a quiet time on the timer;
// values set meanwhile wait for its end, so setting a value costs no clock read.
#include <wx/timer.h>

#include <chrono>
#include <functional>

class wxGauge;

namespace kolbix {

class ProgressGauge : private wxTimer {
  public:
    // Repaints come at least this far apart...
    static constexpr std::chrono::milliseconds MIN_INTERVAL{50};
    // ...and this many times as far apart as the last repaint took, so that painting costs a
    // small share of the time on a slow display too...
    static constexpr int INTERVAL_PER_PAINT = 30;
    // ...but never further apart than this.
    static constexpr std::chrono::milliseconds MAX_INTERVAL{1000};

    using Clock = std::chrono::steady_clock;

    // `gauge` belongs to its dialog and must outlive this object; `now` times the repaints.
    explicit ProgressGauge(wxGauge* gauge, std::function<Clock::time_point()> now = Clock::now);
    ~ProgressGauge() override;

    void setRange(int range);
    void setValue(int value);
    // The latest value set, whether or not the widget shows it yet.
    int value() const { return value_; }
    int range() const { return range_; }
    // Shows the latest value now; before the dialog is shown or hidden.
    void flush();

  private:
    void Notify() override { flush(); }
    void push();

    wxGauge* gauge_;
    std::function<Clock::time_point()> now_;
    int range_;
    int value_;
    bool pending_ = false;
    Clock::duration interval_ = MIN_INTERVAL;
};

}  // namespace kolbix
