/*
 * Keeps a bounded queue of shared items in which position 0 is the oldest. Both public add calls
 * wrap their arguments in a new item and pass it to one private step that makes room before it
 * appends. The getters look an item up by position and hand back fresh text copies, so a caller
 * that edits them does not alter the held item. Dropping old items shifts the rest down, so an
 * index is good only until the next add or reset.
 */
#include "QDClipboard.h"

namespace quendra {

namespace {

// An empty pointer stays empty, so callers must test a returned text before they dereference it.
QDSmartPtr<QDString> copyOfText(const QDSmartPtr<QDString>& text)
{
    return text ? QDSmartPtr<QDString>(new QDString(*text)) : QDSmartPtr<QDString>();
}

} // namespace

QDClipboard::QDClipboard() = default;

QDClipboard::QDClipboard(const QDClipboard& other) : QDObject(other), capacity_(other.capacity_), items_(other.items_)
{}

QDClipboard::~QDClipboard() = default;

QDSmartPtr<QDClipboard> QDClipboard::getInstance()
{
    // The static is built once, on the first call, and C++ makes that first call wait-safe between
    // threads; later calls share the same object.
    static QDSmartPtr<QDClipboard> instance(new QDClipboard());
    return instance;
}

QDObject* QDClipboard::clone() const { return new QDClipboard(*this); }

const char* QDClipboard::getClassName() const { return "QDClipboard"; }

// The capacity survives a reset; only the items go.
void QDClipboard::reset() { items_.clear(); }

void QDClipboard::setActive(bool active) { QDObject::setActive(active); }

void QDClipboard::setCapacity(int32_t count) { capacity_ = count; }

void QDClipboard::add(const QDSmartPtr<QDClipboardItem>& item)
{
    // A capacity below 1 holds one item, so an add always ends with the new item held.
    const int32_t capacity = capacity_ < 1 ? 1 : capacity_;
    // Removal repeats because a lowered capacity can leave several items too many: with 5 held and
    // capacity 2, four are dropped and the append brings the count back to 2.
    while (items_.size() >= capacity)
        items_.removeAt(0);
    items_.append(item);
}

void QDClipboard::addItem(const QDSmartPtr<QDObject>& data, int32_t /*ignored*/, const QDSmartPtr<QDString>& name,
                          const QDSmartPtr<QDString>& description)
{
    add(QDSmartPtr<QDClipboardItem>(new QDClipboardItem(0, data, name, description)));
}

void QDClipboard::addTypedItem(int32_t type, int32_t /*ignored*/, const QDSmartPtr<QDString>& name,
                               const QDSmartPtr<QDString>& description)
{
    // The empty data pointer makes getItem answer false for this item, so its type and texts are
    // reached through getItemInfo.
    add(QDSmartPtr<QDClipboardItem>(new QDClipboardItem(type, QDSmartPtr<QDObject>(), name, description)));
}

bool QDClipboard::getItem(int32_t index, QDSmartPtr<QDObject>& data, int32_t& integer, QDSmartPtr<QDString>& name,
                          QDSmartPtr<QDString>& description) const
{
    const QDSmartPtr<QDClipboardItem>* item = items_.itemPtrAt(index);
    // Covers both a position outside the list and an entry whose pointer is empty, before either
    // is dereferenced.
    if (item == nullptr || !*item)
        return false;
    data = (*item)->getData();
    if (!data)
        return false;
    integer = (*item)->getSpareInt();
    name = copyOfText((*item)->getName());
    description = copyOfText((*item)->getDescription());
    return true;
}

bool QDClipboard::getItemInfo(int32_t index, int32_t& type, int32_t& integer, QDSmartPtr<QDString>& name,
                              QDSmartPtr<QDString>& description) const
{
    const QDSmartPtr<QDClipboardItem>* item = items_.itemPtrAt(index);
    if (item == nullptr || !*item)
        return false;
    type = (*item)->getType();
    integer = (*item)->getSpareInt();
    name = copyOfText((*item)->getName());
    description = copyOfText((*item)->getDescription());
    return true;
}

int32_t QDClipboard::getItemCount() const { return items_.size(); }

} // namespace quendra
