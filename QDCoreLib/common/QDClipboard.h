// The system's own clipboard for model data, separate from the operating system's: a process-wide,
// bounded list of items, oldest first. The patch editor copies its selection and the population views
// copy genotypes into it as chunk trees. Used from the interface thread only; it has no lock.
#pragma once

#include "QDClipboardItem.h"
#include "QDObject.h"
#include "QDSmartPtr.h"
#include "QDString.h"
#include "QDVector.h"

#include <cstdint>

namespace quendra {

class QDClipboard : public QDObject {
public:
    // Capacity 1, empty.
    QDClipboard();
    // A fresh unique id, the same capacity, the same items shared.
    QDClipboard(const QDClipboard& other);
    QDClipboard& operator=(const QDClipboard&) = delete;
    ~QDClipboard() override;

    // The process-wide clipboard, made on first use and released at process exit.
    static QDSmartPtr<QDClipboard> getInstance();

    QDObject* clone() const override;
    const char* getClassName() const override;
    // Removes every item.
    void reset() override;
    void setActive(bool active) override;

    // The most items held; items already held stay until the next add. Below 1 it counts as 1.
    virtual void setCapacity(int32_t count);
    // Adds an item of type 0 holding the data and copies of the texts, dropping the oldest items while
    // the clipboard is full. The integer is ignored.
    virtual void addItem(const QDSmartPtr<QDObject>& data, int32_t ignored, const QDSmartPtr<QDString>& name,
                         const QDSmartPtr<QDString>& description);
    // The same with an item of the given type that holds no data.
    virtual void addTypedItem(int32_t type, int32_t ignored, const QDSmartPtr<QDString>& name,
                              const QDSmartPtr<QDString>& description);
    // False for an index out of range (negative included) or an item without data, outputs untouched
    // but for the data output of an item without data; otherwise copies out the data, the spare
    // integer and new copies of the texts.
    virtual bool getItem(int32_t index, QDSmartPtr<QDObject>& data, int32_t& integer, QDSmartPtr<QDString>& name,
                         QDSmartPtr<QDString>& description) const;
    // False for an index out of range, outputs untouched; otherwise copies out the type, the spare integer
    // and new copies of the texts, whether or not the item holds data.
    virtual bool getItemInfo(int32_t index, int32_t& type, int32_t& integer, QDSmartPtr<QDString>& name,
                             QDSmartPtr<QDString>& description) const;
    virtual int32_t getItemCount() const;

    int32_t getCapacity() const { return capacity_; }

private:
    void add(const QDSmartPtr<QDClipboardItem>& item);

    int32_t capacity_ = 1;
    // Oldest first.
    QDVector<QDSmartPtr<QDClipboardItem>> items_;
};

} // namespace quendra
