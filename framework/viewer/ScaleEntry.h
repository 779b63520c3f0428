#pragma once

#include "framework/viewer/InfoView.h"
#include "platform/ui/Popover.h"

#include <QPointer>

class QSlider;

namespace pantry {

// The adjust entry of the info bar: a popover with a slider over the scale factors and two
// toggles for the unit conversions. While scaled its icon is a badge with the factor.
class ScaleEntry : public InfoEntry {
    Q_OBJECT
public:
    // A switch for one of the two shared unit converters.
    class Toggle : public Button {
    public:
        explicit Toggle(const Parser::UnitConverter* converter, QWidget* parent = nullptr);
        const Parser::UnitConverter* converter() const { return converter_; }
        bool isOn() const { return on_; }
        void setOn(bool on);
        void redraw();
        // The 68 by 48 picture: a rounded shape with the converter's identifier, cut out when on.
        static QImage picture(const QString& identifier, bool on, const QColor& fill, const QColor& text, qreal scale);

    private:
        const Parser::UnitConverter* converter_;
        bool on_ = false;
    };

    ScaleEntry(const QString& image, const QString& title, QWidget* parent = nullptr);

    QString lang = QStringLiteral("en");
    double scaleFactor() const { return scaleFactor_; }
    void setScaleFactor(double factor);
    const Parser::UnitConverter* conversion() const { return conversion_; }
    void setConversion(const Parser::UnitConverter* conversion);

    // The slider's index and label for the current factor, as the popover shows them.
    int sliderValue() const;
    QString sliderText() const;
    QString badgeText() const;

    void showPopover();
    void sliderChanged(double value);
    void apply(const Toggle* toggle);
    void refreshIcon() override;
    platform::Popover* popover() const { return popover_; }
    Toggle* usMetricToggle() const { return usMetricToggle_; }
    Toggle* metricUsToggle() const { return metricUsToggle_; }

private:
    void updateDisplay();
    void syncPopover();
    InfoView* bar() const;
    double scaleFactor_ = 1;
    const Parser::UnitConverter* conversion_ = nullptr;
    QPointer<platform::Popover> popover_;
    QPointer<QSlider> slider_;
    QPointer<QLabel> sliderLabel_;
    QPointer<Toggle> usMetricToggle_;
    QPointer<Toggle> metricUsToggle_;
};

} // namespace pantry
