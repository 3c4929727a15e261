/*
 * Ties a shared data object to its descriptive texts. Construction from outside duplicates the
 * texts, so later edits to the caller's strings do not show here, while the data stays the
 * caller's own object.
 */
#include "QDClipboardItem.h"

namespace quendra {

namespace {

QDSmartPtr<QDString> copyOfText(const QDSmartPtr<QDString>& text)
{
    return text ? QDSmartPtr<QDString>(new QDString(*text)) : QDSmartPtr<QDString>();
}

} // namespace

QDClipboardItem::QDClipboardItem(int32_t type, const QDSmartPtr<QDObject>& data, const QDSmartPtr<QDString>& name,
                                 const QDSmartPtr<QDString>& description)
    : type_(type), data_(data), name_(copyOfText(name)), description_(copyOfText(description))
{}

// The texts are already private to the source item, so the copy shares them; a change made through
// one item's text pointer shows in both.
QDClipboardItem::QDClipboardItem(const QDClipboardItem& other)
    : QDObject(other),
      type_(other.type_),
      data_(other.data_),
      spareInt_(other.spareInt_),
      name_(other.name_),
      description_(other.description_)
{}

QDClipboardItem::~QDClipboardItem() = default;

QDObject* QDClipboardItem::clone() const { return new QDClipboardItem(*this); }

const char* QDClipboardItem::getClassName() const { return "QDClipboardItem"; }

} // namespace quendra
