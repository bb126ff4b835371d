/*
 * Builds requests from the retrieval list and fills the view data cache for a database source. It
 * hands the requests to the graph and list views that the registry finds for the source type, and
 * keeps the last request for Refresh and Reload.
 */
#include "app/RequestRouter.h"

#include "app/BaseQuillonForm.h"
#include "app/RetrievalList.h"
#include "app/ViewRegistry.h"
#include "data/DBCache.h"
#include "data/DataDef.h"
#include "data/DataSource.h"

namespace kvq {

TRequestRouter::TRequestRouter(TViewRegistry& views, TDBViewDataCache& cache) : views_(views), cache_(cache) {}

TRequestRouter::~TRequestRouter() = default;

void TRequestRouter::Reset() { request_.reset(); }

void TRequestRouter::Retrieve(const TRetrievalList& list, const TDataSourceInfo& source, const TRoutingState& state,
                              TimeTag from, TimeTag to) {
  // The views are cleared even when nothing is built afterwards, so an empty list leaves them
  // empty.
  views_.ClearViews();
  // an empty list builds nothing: the previous request stays current
  if (list.Count() == 0) return;
  const int type = source.Type;
  if (type == kSourceOmbrix2) {
    // the graph counts the rows; the interval list carries entry copies
    auto graph = BuildDataFileRequest(list, from, to, false);
    if (TBaseQuillonForm* view = views_.LookupView(kPageGraph, type)) view->Retrieve(*graph);
    request_ = std::move(graph);
    auto rows = BuildDataFileRequest(list, from, to, true);
    if (TBaseQuillonForm* view = views_.LookupView(kPageList, type)) view->Retrieve(*rows);
    // This move frees the graph's request, so from here Current() is the list's request.
    request_ = std::move(rows);
    return;
  }
  // A source that is neither this data-file type nor a database gets no request, and request_
  // stays as it was.
  if (!IsDatabaseSource(type)) return;
  TBaseQuillonForm* listView = views_.LookupView(kPageList, type);
  if (listView) listView->ShowPostProcessed(source.PostProcessed);
  auto request = BuildDatabaseRequest(list, from, to, source, state.Options);
  if (source.PostProcessed)
    cache_.LoadPostProcessedData(*request);
  else
    cache_.LoadSensorData(*request);
  // With SyncTabs off, only the view of the active page gets the request; for example, ActivePage
  // kPageList leaves the graph without it.
  if (state.SyncTabs || state.ActivePage == kPageGraph)
    if (TBaseQuillonForm* view = views_.LookupView(kPageGraph, type)) view->Retrieve(*request);
  if ((state.SyncTabs || state.ActivePage == kPageList) && listView) listView->Retrieve(*request);
  request_ = std::move(request);
}

void TRequestRouter::Refresh(int sourceType) {
  if (!IsDatabaseSource(sourceType) || !request_) return;
  for (int kind : {kPageGraph, kPageList}) {
    // Each view has its own try, so a graph that throws does not keep the list from redrawing.
    try {
      if (TBaseQuillonForm* view = views_.LookupView(kind, sourceType)) view->Retrieve(*request_);
    } catch (...) {
      // a view that cannot redraw keeps what it showed
    }
  }
}

void TRequestRouter::Reload(int sourceType, bool postProcessed) {
  if (!IsDatabaseSource(sourceType) || !request_) return;
  // A load error escapes here, before Refresh, so the views keep what they showed.
  if (postProcessed)
    cache_.LoadPostProcessedData(*request_);
  else
    cache_.LoadSensorData(*request_);
  Refresh(sourceType);
}

}  // namespace kvq
