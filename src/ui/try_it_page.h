#pragma once

#include <vector>

#include "ui/onboarding_page.h"

namespace orvanti {

class DisplayMap;
class SymbolView;
class TaskRow;
class TextLabel;

// Step 5: a live map of the displays and a checklist of what to try.
class TryItPage : public OnboardingPage {
    Q_OBJECT

public:
    TryItPage(const OnboardingContext& context, QWidget* parent = nullptr);
    DisplayMap* map() const { return map_; }
    SymbolView* facingSymbol() const { return facingSymbol_; }
    TextLabel* facingText() const { return facingText_; }
    // The checklist's rows as shown (hidden ones left out).
    std::vector<TaskRow*> tasks() const;
    bool showsWarning() const;
    void finishAnimations() override;

protected:
    void refresh() override;

private:
    DisplayMap* map_;
    SymbolView* facingSymbol_;
    TextLabel* facingText_;
    TaskRow* other_;
    TaskRow* back_;
    TaskRow* pause_;
    QWidget* warning_;
};

}  // namespace orvanti
