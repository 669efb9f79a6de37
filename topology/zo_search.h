#pragma once

#include "mixer/zo_mxr_ca.h"

#include <devicetopology.h>

namespace zolib::mxr {

// The walk over the hardware topology behind an endpoint: from connector 0 of the endpoint's
// topology across to the adapter, then from part to part away from the endpoint, through
// every connection. Upstream (incoming parts) where data leaves a topology at the crossed
// connector, downstream (outgoing parts) where it enters. A part reachable along two paths is
// reported for each; a part already on the current path (a faulty topology) is skipped.
class zo_mxr_ca::zo_search {
public:
  class zo_search_cb {
  public:
    // Called once, before any visit; false ends the walk.
    virtual bool begin(IConnector* connector) = 0;
    // Called for every part reached; the walker owns the part. depth 0, index 0 is the first
    // part of the walk; index is the position in the neighbour list, 0 across a connection.
    // False stops the walk beyond this part.
    virtual bool visit(IPart* part, uint32_t depth, uint32_t index) = 0;

  protected:
    ~zo_search_cb() = default;
  };

  // The endpoint must outlive the walk.
  explicit zo_search(IMMDevice* endpoint) : endpoint(endpoint) {}

  void search(zo_search_cb& callback);
  // Whether every call of the walk answered: false when one failed, so that a part not
  // reached may yet be there.
  bool walked_whole() const { return whole; }

protected:
  IMMDevice* endpoint;

private:
  // The parts from the first part down to the one being walked, by COM identity.
  struct path_link {
    IUnknown* identity;
    const path_link* parent;

    static bool holds(const path_link* path, const IUnknown* identity);
  };

  // False, marking the walk as not whole, for a failed call.
  bool answered(HRESULT result);
  void search_connector(zo_search_cb& callback, IConnector* connector, uint32_t depth,
                        const path_link* path);
  void search_parts(zo_search_cb& callback, IPart* part, bool outgoing, uint32_t depth,
                    const path_link* path);

  bool whole = true;
};

// Whether the part activates the control interface; what it gives is released at once.
bool part_offers(IPart* part, REFIID iid);

// Reads the part's name into target; target keeps its text when there is none.
void read_part_name(IPart* part, wide_text& target);

// The part's local id, 0 when it cannot be read; false then.
bool read_local_id(IPart* part, uint32_t& id);

// The connector type of a connector part; Unknown_Connector when it gives no IConnector or
// the type cannot be read.
ConnectorType connector_type_of(IPart* part);

// The part's type; Subunit when it cannot be read, so that the walk goes on through its
// neighbours.
PartType part_type_of(IPart* part);

// The part's subtype; the null GUID, which names no node type, when it cannot be read.
GUID subtype_of(IPart* part);

} // namespace zolib::mxr
