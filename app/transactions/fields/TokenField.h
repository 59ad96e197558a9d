#pragma once
// A token entry: the tokens shown as rounded chips followed by a text box
// for the one being typed. Typing one of the tokenizing characters, Return,
// or leaving the box turns the typed text into a token; Backspace in an
// empty box removes the last token. The handlers hear every user change and
// each set of tokens about to be added.
#include "platform/ui/Controls.h"

#include <QStringList>
#include <functional>

class QLineEdit;

class TokenField : public platform::ui::Control {
    Q_OBJECT
public:
    explicit TokenField(const platform::ui::Rect& frame = {});

    QStringList objectValue() const { return tokens_; }
    // Replaces the tokens (and clears the text being typed); no handler runs.
    void setObjectValue(const QStringList& tokens);
    QString placeholder() const;
    void setPlaceholder(const QString& p);
    QString tokenizingCharacters() const { return separators_; }
    void setTokenizingCharacters(const QString& chars) { separators_ = chars; }
    // The text being typed, not yet a token.
    QString pendingText() const;
    // Turns the pending text into tokens now (as leaving the box does).
    void commitPendingText();
    QLineEdit* lineEdit() const { return edit_; }
    bool acceptsFirstResponder() const override { return true; }

    // Tokens about to be added at the index; the answer is what is added.
    void setShouldAddTokens(std::function<QStringList(TokenField*, const QStringList&, long)> fn) { shouldAdd_ = std::move(fn); }
    // Every user change of tokens or typed text.
    void setTextDidChange(std::function<void(TokenField*)> fn) { changed_ = std::move(fn); }
    // The end of editing (the box lost the keyboard).
    void setTextShouldEndEditing(std::function<void(TokenField*)> fn) { ending_ = std::move(fn); }

    // The chip rectangles, in the view's own coordinates (for tests and drawing).
    std::vector<platform::ui::Rect> tokenRects() const;

protected:
    void drawRect(const platform::ui::Rect& dirty, platform::ui::DrawContext& ctx) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addTokens(const QStringList& typed);
    void layOutEdit();
    void notifyChanged();

    QStringList tokens_;
    QString separators_ = QStringLiteral(";");
    QString placeholder_;
    QLineEdit* edit_;
    std::function<QStringList(TokenField*, const QStringList&, long)> shouldAdd_;
    std::function<void(TokenField*)> changed_;
    std::function<void(TokenField*)> ending_;
    bool splitting_ = false;
};
