#pragma once
// The looks shared by the login screens and the dashboard's sheets: titles, body text, fields, the
// filled buttons and the link buttons. Forms name their parts ("titleLabel", "bodyLabel", ...) and
// this applies the style by those names, so every screen looks the same.

class QWidget;

namespace hv::ui {

class HVRoundRectButton;

class HVFormStyle {
public:
    // Style sheet for the whole form: "titleLabel", "bodyLabel", "fieldLabel", line edits, the
    // "fieldBox" frame and link buttons (objects whose name ends in "Link" or class HVUnderlinedButton).
    static void apply(QWidget* form);
    // The filled accent button; disabled: a grey outline.
    static void primaryButton(HVRoundRectButton* button);
    // A quiet button: outlined, accent text.
    static void secondaryButton(HVRoundRectButton* button);
};

} // namespace hv::ui
