#pragma once

#include "util/Prompts.h"

#include <QFont>

#include <optional>

class QWidget;

namespace app {

// Prompts answered with real dialogs, modal to the given parent window.
class QtPrompts : public util::Prompts
{
public:
    explicit QtPrompts(QWidget *parent = nullptr)
        : m_parent(parent)
    {}
    ~QtPrompts() override;

    void setParent(QWidget *parent) { m_parent = parent; }
    // The font of boxes shown before any window is (start-up's).
    void setFont(const QFont &font) { m_font = font; }

    void messageBox(const QString &text, const QString &title, util::PromptIcon icon) override;
    QString inputBox(const QString &prompt, const QString &title, const QString &defaultText,
                     bool masked) override;
    bool inputCancelled() const override { return m_inputCancelled; }
    bool question(const QString &text, const QString &title) override;
    void setWaitCursor(bool waiting) override;

private:
    QWidget *owner() const;
    void dress(QWidget &dialog) const;

    QWidget *m_parent = nullptr;
    std::optional<QFont> m_font;
    bool m_waiting = false;
    bool m_inputCancelled = false;
};

} // namespace app
