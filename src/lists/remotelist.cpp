/*
 * Maps row-set column types to list field kinds and loads a client data set's columns and rows
 * into a list model; date and byte columns get the Other kind.
 */
#include "lists/remotelist.h"

TFieldKind ListFieldKind(TFieldType type) {
    switch (type) {
    case TFieldType::Int:
        return TFieldKind::Integer;
    case TFieldType::Float:
        return TFieldKind::Float;
    case TFieldType::Text:
        return TFieldKind::Text;
    case TFieldType::Bool:
        return TFieldKind::Boolean;
    case TFieldType::Date:
    case TFieldType::Bytes:
        return TFieldKind::Other;
    }
    return TFieldKind::Other;
}

// Takes the packet once and builds the names and kinds in column order, so each kind sits at its
// column's index.
void OpenDataSetList(TListModel& list, const TClientDataSet& dataSet) {
    if (!dataSet.Active()) {
        list.close();
        return;
    }
    const TDataPacket packet = dataSet.Packet();
    QStringList names;
    std::vector<TFieldKind> kinds;
    for (const TDataField& field : packet.columns) {
        names.append(field.name);
        kinds.push_back(ListFieldKind(field.type));
    }
    list.openRows(names, kinds, packet.rows);
}
