#pragma once
// Skin painters.
//
// CSkinPaint hooks one widget (CWindowSubclasser) and keeps it from drawing a background
// of its own, so the skin its dialog paints shows behind it.
// CDlgSkinPaint paints a dialog's skin under its children and owns one CSkinPaint per
// skinned child. Children left alone: push buttons (and skinned buttons), date/time and
// key-sequence editors, and any widget with the dynamic property "kep.noskin" (which also
// keeps its normal background).

#include <QPointer>
#include <map>
#include <memory>

#include "guikit/skinbitmap.h"
#include "guikit/subclasser.h"

inline constexpr char kNoSkinProperty[] = "kep.noskin";

class CSkinPaint : public CWindowSubclasser {
public:
    static const char kTypeTag;
    CSkinPaint();
    ~CSkinPaint() override;

    // False when the bitmap does not load; the widget is then left alone.
    bool Create(QWidget* window, UINT bitmapId, const RECT* inner, const RECT* outer);
    QWidget* Detach() override;
    const CSkinBitmap& Skin() const { return m_skin; }

protected:
    bool WindowProc(QEvent* event) override;
    CSkinBitmap m_skin;

private:
    std::optional<bool> m_autoFill;   // the widget's own setting, restored on detach
};

class CDlgSkinPaint : public CSkinPaint {
public:
    CDlgSkinPaint() = default;
    ~CDlgSkinPaint() override;

    bool Create(QWidget* dialog, UINT bitmapId, const RECT* inner = nullptr, const RECT* outer = nullptr);
    int SkinChildren();
    bool AddChild(QWidget* window, bool recursive, bool force);
    void RemoveChildren();
    int ChildCount() const { return int(m_children.size()); }
    // Whether a child would be skinned (without force).
    static bool Skinnable(const QWidget* window);

protected:
    bool WindowProc(QEvent* event) override;

private:
    UINT m_resourceId = 0;
    std::optional<RECT> m_inner;
    std::optional<RECT> m_outer;
    std::map<QWidget*, std::unique_ptr<CSkinPaint>> m_children;
    std::vector<QPointer<QWidget>> m_noSkin;
};
