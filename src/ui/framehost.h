#pragma once
// List frames hosted in the main window's work area, created by class name
// from the navigation table's template names. Each feature puts its frames
// in the registry; a name no feature registered shows a plain page that
// says its list is not built yet.
//
// Thread affinity: GUI thread only, like every widget. The frame registry is
// filled at start-up before any frame is created; the main window shows one
// frame at a time and tells the list layer which (SetShownFrame).
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>

class TListFrameBase : public QWidget {
    Q_OBJECT
public:
    // objectName is the class name without its leading "T" ("FrameSMS").
    TListFrameBase(const QString& className, QWidget* parent);
    QString className() const { return className_; }

    // Loads the list of a navigation node (sysId: the people frame's group kind).
    virtual void SetTID(const QString& id, const QString& sysId) = 0;
    // The frame's "查询"/"刷新" action.
    virtual void refreshList() = 0;

private:
    QString className_;
};

class TFrameRegistry {
public:
    using TFactory = std::function<TListFrameBase*(QWidget* parent)>;
    static TFrameRegistry& instance();
    void add(const QString& className, TFactory factory);
    bool has(const QString& className) const;
    // A new frame of the class (matched without case); the page "此列表尚未完成"
    // for a class no feature registered.
    TListFrameBase* create(const QString& className, QWidget* parent) const;
    QStringList classNames() const;

private:
    std::map<QString, TFactory> factories_; // keyed by upper-cased name
};
