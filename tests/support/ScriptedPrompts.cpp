/*
 * Records each prompt in the order shown and answers input boxes and questions from two separate
 * queues, each taken first in, first out.
 */
#include "support/ScriptedPrompts.h"

void ScriptedPrompts::messageBox(const QString &text, const QString &title, util::PromptIcon icon)
{
    m_shown.append({Shown::Message, text, title, icon, false});
}

QString ScriptedPrompts::inputBox(const QString &prompt, const QString &title,
                                  const QString & /*defaultText*/, bool masked)
{
    m_shown.append({Shown::Input, prompt, title, util::PromptIcon::None, masked});
    // An empty queue and a queued Cancel both cancel, and m_inputCancelled reflects only this
    // latest box.
    const std::optional<QString> answer = m_answers.isEmpty() ? std::nullopt : m_answers.dequeue();
    m_inputCancelled = !answer;
    return answer.value_or(QString());
}

bool ScriptedPrompts::question(const QString &text, const QString &title)
{
    m_shown.append({Shown::Question, text, title, util::PromptIcon::None, false});
    // With nothing queued, the question is answered No.
    return m_questionAnswers.isEmpty() ? false : m_questionAnswers.dequeue();
}

// Only the message boxes, in the order they were shown.
QList<ScriptedPrompts::Shown> ScriptedPrompts::messages() const
{
    QList<Shown> result;
    for (const Shown &box : m_shown) {
        if (box.kind == Shown::Message)
            result.append(box);
    }
    return result;
}
