/*
 * Makes list frames by class name. Features add factories under upper-cased names, and create
 * calls the matching factory; an unknown name still yields a frame, the placeholder page. The main
 * window uses it to fill its work area.
 */
#include "ui/framehost.h"

#include <QLabel>
#include <QVBoxLayout>

TListFrameBase::TListFrameBase(const QString& className, QWidget* parent)
    : QWidget(parent), className_(className) {
    // Drops exactly the first character, so "TFrameSMS" becomes "FrameSMS"; a name without the
    // leading T still loses its first letter.
    setObjectName(className.mid(1));
}

namespace {

// The page shown for a list whose window comes with a later version.
class TPendingFrame final : public TListFrameBase {
public:
    TPendingFrame(const QString& className, QWidget* parent) : TListFrameBase(className, parent) {
        label_ = new QLabel(this);
        label_->setAlignment(Qt::AlignCenter);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(label_);
    }
    void SetTID(const QString&, const QString&) override {
        // The class name is not shown; every unbuilt list gets the same caption.
        label_->setText(QStringLiteral("此列表尚未完成"));
    }
    void refreshList() override {}

private:
    QLabel* label_;
};

} // namespace

TFrameRegistry& TFrameRegistry::instance() {
    static TFrameRegistry registry;
    return registry;
}

void TFrameRegistry::add(const QString& className, TFactory factory) {
    // A second add under the same name, in any letter case, replaces the first factory.
    factories_[className.toUpper()] = std::move(factory);
}

bool TFrameRegistry::has(const QString& className) const {
    return factories_.count(className.toUpper()) > 0;
}

TListFrameBase* TFrameRegistry::create(const QString& className, QWidget* parent) const {
    const auto found = factories_.find(className.toUpper());
    return found == factories_.end() ? new TPendingFrame(className, parent) : found->second(parent);
}

// Names come back upper-cased and in the map's sorted order, not in the order they were added.
QStringList TFrameRegistry::classNames() const {
    QStringList names;
    for (const auto& entry : factories_)
        names << entry.first;
    return names;
}
