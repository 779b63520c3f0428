#pragma once

#include "framework/ui/Color.h"
#include "framework/ui/Font.h"

#include <QAbstractButton>
#include <QMenu>
#include <QPointer>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace pantry {

// The size, weight and scale a symbol is drawn at next to text.
struct SymbolConfiguration {
    enum class Scale { small, medium, large };
    double pointSize = 17;
    FontWeight weight = FontWeight::regular;
    Scale scale = Scale::medium;

    // The side of the square the symbol is drawn in.
    int side() const;
    bool operator==(const SymbolConfiguration&) const = default;
};

// The symbol configurations of the kit's buttons.
namespace SymbolConfigurations {
SymbolConfiguration large();
SymbolConfiguration regular();
SymbolConfiguration small();
SymbolConfiguration sidebarButton();
SymbolConfiguration with(TextStyle style, FontWeight weight, SymbolConfiguration::Scale scale);
} // namespace SymbolConfigurations

// The plain button of the kit: a symbol and a title in colours per state, and a menu that
// can be built anew each time it opens.
class Button : public QAbstractButton {
    Q_OBJECT
public:
    enum class State { normal, highlighted, disabled, selected };

    explicit Button(QWidget* parent = nullptr);

    // A symbol of the table; an unknown name leaves the button without an image.
    void setImageName(const QString& name);
    QString imageName() const { return imageName_; }
    void setImage(const QPixmap& image);
    // A symbol after the title, as tall as the title's font and in its colour.
    void setTrailingImageName(const QString& name);
    QString trailingImageName() const { return trailingImageName_; }
    void setPreferredSymbolConfiguration(const SymbolConfiguration& configuration);
    SymbolConfiguration preferredSymbolConfiguration() const { return symbolConfiguration_; }

    // Content from the leading edge instead of the middle: the symbol `imageInset` in, the title
    // `titleInset` after the symbol's width. Buttons stacked in a column with the same insets
    // line up their symbols and their titles whatever the titles' lengths.
    struct LeadingContent {
        double imageInset = 0;
        double titleInset = 0;
    };
    void setLeadingContent(std::optional<LeadingContent> content);
    // Where the symbol and the title are drawn, from the left edge (mirrored in a right-to-left
    // layout); empty for a part the button does not show.
    QRect imageRect() const;
    QRect titleRect() const;

    // The symbol's colour; unset follows the title colour of the current state.
    void setContentTintColor(std::optional<DynamicColor> color);
    std::optional<DynamicColor> contentTintColor() const { return tint_; }
    void setTitleColor(State state, const DynamicColor& color);
    DynamicColor titleColor(State state) const;
    State currentState() const;
    DynamicColor currentTitleColor() const { return titleColor(currentState()); }

    // The menu shown when the button is pressed; the provider builds it each time.
    void setMenuProvider(std::function<QMenu*(Button*)> provider);
    bool showsMenuAsPrimaryAction = false;
    QMenu* menu() const { return menu_; }
    // Where the menu opens, relative to the button.
    virtual QPoint menuAttachmentPoint() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void menuWillShow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    virtual void paintBackground(QPainter& painter);
    virtual QRect contentRect() const;
    QPixmap symbolPixmap(const QColor& color) const;
    QSize contentSize() const;
    void showMenu();
    // The symbol's and the title's places before mirroring.
    std::pair<QRect, QRect> contentLayout() const;

    QString imageName_;
    QString trailingImageName_;
    QPixmap image_;
    SymbolConfiguration symbolConfiguration_;
    std::optional<LeadingContent> leadingContent_;
    std::optional<DynamicColor> tint_;
    std::map<State, DynamicColor> titleColors_;
    std::function<QMenu*(Button*)> menuProvider_;
    QPointer<QMenu> menu_;
    bool hovered_ = false;
};

// A round, translucent button over full-screen content; a title makes the circle a capsule.
class FullScreenButton : public Button {
    Q_OBJECT
public:
    static constexpr int size = 50;
    static constexpr int circle = 32;
    static constexpr int inset = (size - circle) / 2;

    explicit FullScreenButton(QWidget* parent = nullptr);
    static FullScreenButton* closeButton(QWidget* parent = nullptr);

    static SymbolConfiguration defaultSymbolConfiguration();
    static SymbolConfiguration smallSymbolConfiguration();
    static SymbolConfiguration smallHeavySymbolConfiguration();

    QSize sizeHint() const override;
    QPoint menuAttachmentPoint() const override;
    // The translucent disc or capsule behind the symbol.
    QRect effectRect() const;
    // Where the title starts.
    int titleX() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A filled capsule in the application tint with an upper-case title.
class ProminentButton : public Button {
    Q_OBJECT
public:
    static ProminentButton* default_(QWidget* parent = nullptr);
    static ProminentButton* small(QWidget* parent = nullptr);
    static ProminentButton* large(QWidget* parent = nullptr);

    explicit ProminentButton(QWidget* parent = nullptr);

    void setTitle(const std::optional<QString>& title);
    std::optional<QString> title() const { return title_; }
    // Sets the normal fill; the highlighted one is the same colour at twice the alpha.
    void setBackgroundColor(const DynamicColor& color);
    DynamicColor normalBackgroundColor() const { return normal_; }
    DynamicColor highlightedBackgroundColor() const { return highlighted_; }
    double padding() const { return padding_; }
    void setPadding(double padding);
    QFont preferredButtonFont() const;
    SymbolConfiguration preferredImageSymbolConfiguration() const;
    QSize sizeHint() const override;

protected:
    void paintBackground(QPainter& painter) override;
    void changeEvent(QEvent* event) override;

private:
    std::optional<QString> title_;
    DynamicColor normal_;
    DynamicColor highlighted_;
    double padding_ = 6;
};

// A navigation-bar button: plain, cancel (a light tint fill) or save (a tint fill).
class BarButton : public Button {
    Q_OBJECT
public:
    enum class BarButtonType { default_, cancel, save };

    static BarButton* default_(QWidget* parent = nullptr);
    static BarButton* cancel(QWidget* parent = nullptr);
    static BarButton* save(QWidget* parent = nullptr);

    explicit BarButton(QWidget* parent = nullptr);

    BarButtonType type() const { return type_; }
    void setType(BarButtonType type);
    void setTitle(const std::optional<QString>& title);
    std::optional<QString> title() const { return title_; }
    QFont preferredButtonFont() const;
    // The fill behind the title, none for the plain type.
    std::optional<QColor> fillColor() const;
    QRect fillRect() const;
    QPoint menuAttachmentPoint() const override;
    QSize sizeHint() const override;

protected:
    void paintBackground(QPainter& painter) override;
    QRect contentRect() const override;
    void changeEvent(QEvent* event) override;

private:
    void applyType();
    BarButtonType type_ = BarButtonType::default_;
    std::optional<QString> title_;
};

// The items of a bar: a bar button of a type with a title, 44 high.
namespace BarButtonItem {
enum class ButtonType { save, cancel, standard };
BarButton* make(const QString& title, ButtonType type, std::function<void()> action, QWidget* parent = nullptr);
} // namespace BarButtonItem

// Builds the button's menu from the handler now and each time the menu is about to open.
void registerMenuHandler(Button* button, std::function<QMenu*(Button*)> handler);

} // namespace pantry
