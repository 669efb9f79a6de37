#include "topology/zo_search.h"

namespace zolib::mxr {

namespace {

zo_com_ptr<IUnknown> identity_of(IPart* part) {
  return try_query<IUnknown>(part);
}

} // namespace

bool part_offers(IPart* part, REFIID iid) {
  zo_com_ptr<IUnknown> control;
  return SUCCEEDED(part->Activate(CLSCTX_ALL, iid, control.put_void())) && control;
}

void read_part_name(IPart* part, wide_text& target) {
  zo_co_task_text name;
  if (SUCCEEDED(part->GetName(name.put())) && name.get())
    target.assign(name.get());
}

bool read_local_id(IPart* part, uint32_t& id) {
  UINT local_id = 0;
  if (FAILED(part->GetLocalId(&local_id))) {
    id = 0;
    return false;
  }
  id = local_id;
  return true;
}

ConnectorType connector_type_of(IPart* part) {
  ConnectorType type = Unknown_Connector;
  const zo_com_ptr<IConnector> connector = try_query<IConnector>(part);
  if (!connector || FAILED(connector->GetType(&type)))
    type = Unknown_Connector;
  return type;
}

PartType part_type_of(IPart* part) {
  PartType type = Subunit;
  if (FAILED(part->GetPartType(&type)))
    type = Subunit;
  return type;
}

GUID subtype_of(IPart* part) {
  GUID subtype = {};
  if (FAILED(part->GetSubType(&subtype)))
    subtype = GUID{};
  return subtype;
}

bool zo_mxr_ca::zo_search::path_link::holds(const path_link* path, const IUnknown* identity) {
  if (!identity)
    return false;
  for (const path_link* at = path; at; at = at->parent)
    if (at->identity == identity)
      return true;
  return false;
}

bool zo_mxr_ca::zo_search::answered(HRESULT result) {
  if (SUCCEEDED(result))
    return true;
  whole = false;
  return false;
}

void zo_mxr_ca::zo_search::search(zo_search_cb& callback) {
  zo_com_ptr<IDeviceTopology> topology;
  const HRESULT activated =
      endpoint->Activate(__uuidof(IDeviceTopology), CLSCTX_ALL, nullptr, topology.put_void());
  // An endpoint without a topology (E_NOINTERFACE) has no parts to miss.
  if (activated == E_NOINTERFACE || !answered(activated) || !topology)
    return;
  zo_com_ptr<IConnector> connector;
  if (!answered(topology->GetConnector(0, connector.put())) || !connector)
    return;
  if (callback.begin(connector.get()))
    search_connector(callback, connector.get(), 0, nullptr);
}

void zo_mxr_ca::zo_search::search_connector(zo_search_cb& callback, IConnector* connector,
                                            uint32_t depth, const path_link* path) {
  BOOL connected = FALSE;
  if (!answered(connector->IsConnected(&connected)) || !connected)
    return;
  zo_com_ptr<IConnector> far_connector;
  if (!answered(connector->GetConnectedTo(far_connector.put())) || !far_connector)
    return;
  const zo_com_ptr<IPart> part = far_connector.try_query<IPart>();
  if (!part) {
    whole = false;
    return;
  }
  const zo_com_ptr<IUnknown> identity = identity_of(part.get());
  if (path_link::holds(path, identity.get()) || !callback.visit(part.get(), depth, 0))
    return;
  // A data flow that cannot be read counts as data that leaves here: the walk goes upstream.
  DataFlow flow = Out;
  if (FAILED(far_connector->GetDataFlow(&flow)))
    flow = Out;
  const path_link here{identity.get(), path};
  search_parts(callback, part.get(), flow != Out, depth + 1, &here);
}

void zo_mxr_ca::zo_search::search_parts(zo_search_cb& callback, IPart* part, bool outgoing,
                                        uint32_t depth, const path_link* path) {
  zo_com_ptr<IPartsList> list;
  const HRESULT listed =
      outgoing ? part->EnumPartsOutgoing(list.put()) : part->EnumPartsIncoming(list.put());
  // A part without links that way answers E_NOTFOUND.
  if (listed == E_NOTFOUND || !answered(listed) || !list)
    return;
  UINT count = 0;
  if (!answered(list->GetCount(&count)))
    return;
  for (UINT i = 0; i < count; ++i) {
    zo_com_ptr<IPart> next;
    if (!answered(list->GetPart(i, next.put())) || !next)
      continue;
    const zo_com_ptr<IUnknown> identity = identity_of(next.get());
    if (path_link::holds(path, identity.get()) || !callback.visit(next.get(), depth, i))
      continue;
    const path_link here{identity.get(), path};
    if (part_type_of(next.get()) != Connector) {
      search_parts(callback, next.get(), outgoing, depth + 1, &here);
      continue;
    }
    if (const zo_com_ptr<IConnector> connector = next.try_query<IConnector>())
      search_connector(callback, connector.get(), depth + 1, &here);
  }
}

} // namespace zolib::mxr
