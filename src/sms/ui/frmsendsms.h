#pragma once
// The SMS composer "发送短信", opened modally from the main window, the
// contact list and editor, the message lists, the phrase library and the
// server log details.
#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TRecipientPanel;

// What the composer preloads.
enum class TSmsComposerMode {
    // ids: "-1" from the main window, else the contact list's group id; the
    // contacts outside that group are unticked (not for "0", all contacts).
    Group = 0,
    // ids: a comma list of contact IDs shown in the grid (the lists pass one
    // beginning with "0"); text: numbers for the number box.
    Contacts = 1,
    // text: the message content (a phrase); the grid starts empty.
    Phrase = 2,
    // text: numbers for the number box; the grid starts empty.
    Numbers = 3,
};

// Shows the composer modally and returns when it closes.
void OpenSmsComposer(QWidget* owner, const QString& text, TSmsComposerMode mode, const QString& ids);

// Which button started a send.
enum class TSendAction { Now, Timed, Draft };

class TFrmSendSMS : public QDialog {
    Q_OBJECT
public:
    TFrmSendSMS(QWidget* owner, const QString& text, TSmsComposerMode mode, const QString& ids);
    ~TFrmSendSMS() override;

    TRecipientPanel& recipients() const { return *recipients_; }
    QPlainTextEdit* contentBox() const { return content_; }
    // A send or a draft was started since the dialog opened.
    bool IsSend() const { return isSend_; }

    // The handlers, as the controls run them.
    void BtnSendClick(TSendAction action);
    void BtnSaveClick();
    void BtnLetterClick();
    void Button1Click();
    void Button2Click();
    void ComboBox1Change(int index);

protected:
    void done(int result) override;

private:
    void sendNow(TSendAction action);
    void updateCounter();
    void showBalance();

    TRecipientPanel* recipients_;
    QLabel* tip_;              // Ltip
    QPlainTextEdit* content_;  // Memo2
    QLabel* counter_;          // LINFO
    QComboBox* fields_;        // ComboBox1
    QLineEdit* signature_;     // Edit1
    QCheckBox* modem_;         // UseWaveCom
    QLineEdit* extCode_;       // EEXTCODE
    QPushButton* sendButton_;  // BtnSend
    QPushButton* timedButton_; // BtnSendDelay
    QPushButton* draftButton_; // BtnSendDraft
    bool isSend_ = false;
    // The content last written to rows (sent or a draft): closing asks only
    // when the box holds something else.
    QString keptContent_;
};
