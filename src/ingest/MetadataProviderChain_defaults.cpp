#include "ingest/MetadataProviderChain.h"

#include "ingest/CameraProfileRegistry.h"
#include "ingest/CameraXMLMetadataProvider.h"
#include "ingest/ContainerBrandProvider.h"
#include "ingest/ExifToolMetadataProvider.h"
#include "ingest/XMPMetadataProvider.h"

// The media-framework provider is built beside the media probe; until it is in the tree the
// default list runs without it.
#if __has_include("ingest/MediaFrameworkMetadataProvider.h")
#include "ingest/MediaFrameworkMetadataProvider.h"
#define VT_HAS_MEDIA_FRAMEWORK_PROVIDER 1
#endif

namespace vt {

MetadataProviderList MetadataProviderChain::defaultProviders(const CameraProfileRegistry& registry)
{
    MetadataProviderList list;
    list.append(std::make_shared<CameraXMLMetadataProvider>(registry));
    list.append(std::make_shared<XMPMetadataProvider>());
#ifdef VT_HAS_MEDIA_FRAMEWORK_PROVIDER
    // Priority 10, identifier "avfoundation".
    list.append(std::make_shared<MediaFrameworkMetadataProvider>());
#endif
    list.append(std::make_shared<ContainerBrandProvider>());
    list.append(std::make_shared<ExifToolMetadataProvider>(registry));
    return list;
}

} // namespace vt
