// The autostop options and the random delay list generator.

#include <cstdint>
#include <limits>

#include "rtl/convert.h"
#include "rtl/random.h"
#include "window/main_form.h"
#include "window/skin_message.h"

namespace {

constexpr int kMaxGenerated = 100;  // the start command uses no more lines than these

// Stops a widget from repainting while it lives, so that a burst of changes shows at once.
class UpdatesSuspended {
  public:
    explicit UpdatesSuspended(QWidget* widget)
        : widget_(widget), wasEnabled_(widget->updatesEnabled()) {
        widget_->setUpdatesEnabled(false);
    }
    ~UpdatesSuspended() { widget_->setUpdatesEnabled(wasEnabled_); }
    UpdatesSuspended(const UpdatesSuspended&) = delete;
    UpdatesSuspended& operator=(const UpdatesSuspended&) = delete;

  private:
    QWidget* widget_;
    bool wasEnabled_;
};

std::int32_t ReadInteger(const QLineEdit* field, std::int32_t fallback) {
    return StrToIntDef(field->text().toStdString(), fallback);
}

// A uniform draw from a .. b (a <= b), both included. The width b - a + 1 is taken in 64 bits:
// for bounds far apart it exceeds the 32-bit range that one draw of the generator covers, and
// then two 16-bit draws make a 32-bit one, redrawn while it falls beyond the width.
std::int32_t DrawBetween(std::int32_t a, std::int32_t b) {
    const std::int64_t width = std::int64_t{b} - std::int64_t{a} + 1;
    std::int64_t r = 0;
    if (width <= std::numeric_limits<std::int32_t>::max()) {
        r = Random(static_cast<std::int32_t>(width));
    } else {
        do {
            r = std::int64_t{Random(0x10000)} * 0x10000 + Random(0x10000);
        } while (r >= width);
    }
    return static_cast<std::int32_t>(std::int64_t{a} + r);
}

}  // namespace

// The fixed-pause field stands inside the first option, but follows the check box, not the
// selected option.
void TForm1::PCheck1Click() {
    edit2->setEnabled(PCheck1->isChecked());
    // edit2's own state, whatever its parent's.
    const bool autostopOn = edit2->isEnabledTo(edit2->parentWidget());
    edit3->setVisible(autostopOn);
    autostopBox->setVisible(autostopOn);
    RandomIntervalsBox->setVisible(!autostopBox->isHidden() && autostopBox->itemIndex() == 1);
}

void TForm1::autostopBoxClick() {
    RandomIntervalsBox->setVisible(autostopBox->itemIndex() == 1);
}

void TForm1::bsSkinButton1Click() {
    const std::int32_t a = ReadInteger(minInterval, 100);
    const std::int32_t b = ReadInteger(maxInterval, 1000);
    if (a > b) {
        bsSkinMessage1->ShowError(QStringLiteral("Invalid range !"));
        return;
    }
    std::int32_t count = ReadInteger(maxIntervals, 10);
    if (count > kMaxGenerated)
        count = kMaxGenerated;

    memoIntervals->Clear();  // raises no change event
    {
        // One line at a time, each raising the change event, but painted once at the end.
        const UpdatesSuspended still(memoIntervals);
        for (std::int32_t i = 0; i < count; ++i)
            memoIntervals->Add(QString::number(DrawBetween(a, b)));
    }
    // Without an appended line nothing told the caption that the list is now empty.
    if (count <= 0)
        memoIntervalsChange();
}
