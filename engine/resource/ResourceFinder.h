#pragma once

#include "resource/ResourceConcreteLocation.h"

// Answers which concrete location holds a bare resource name. It owns the root of the search graph, the
// master logical location "<>", into which game-data sets, patch sets and the user space are entered with
// priorities, and forwards every lookup and enumeration to it.
//
// The lookup adds no lock and no cache of its own; it relies on the logical layer's lock. HasValidLocation,
// the default location and the master's creation and removal take the finder's lock, which comes before
// the registry and location locks. Without a master (before Initialize, after Shutdown) lookups find
// nothing and enumerations add nothing.
//
// The user and temporary spaces enter as patch sets: "User Data" maps the user folder's location into the
// logical location "<User>", which the master holds as the set "User" at priority 10000; "Temp Space" maps
// the temporary folder into "<Temp>", which the master does not hold, so bare names never resolve there.
class ResourceFinder {
public:
    // Creates "<>" when there is no master yet.
    static void Initialize();
    // Forgets the master; ResourceLogicalLocation::Shutdown deletes it with all other locations.
    static void Shutdown();

    // Enter the user and temporary spaces (main thread, after Initialize). Nothing for a null location.
    static void InitializeUser(const Ptr<ResourceConcreteLocation>& user);
    static void InitializeTemp(const Ptr<ResourceConcreteLocation>& temp);

    // The master location "<>" (null without one).
    static Ptr<ResourceLogicalLocation> GetMasterLocator();
    // The concrete location that holds the name, or null. A start-up file (StartupFiles: scripts, set
    // descriptions, the project's preferences; by its symbol or by the text a holder keeps) is found only
    // in a location that no script or server writes (ResourceFolderRoots::IsWritableFolder): the user's
    // folder, searched first for everything else, never shadows the game's own.
    static Ptr<ResourceConcreteLocation> LocateResource(const Symbol& name);
    // True when some location holds the name; holds the finder's lock across the lookup.
    static bool HasValidLocation(const Symbol& name);
    // The name's full address in the location that holds it, or the empty address.
    static ResourceAddress LocateResourceAddress(const Symbol& name);
    // The master's enumerations; true whatever the master answered.
    static bool GetResources(Set<Symbol>& names, const StringMask* mask);
    static bool GetResourceNames(Set<String>& names, const StringMask* mask);
    static bool GetResources(Map<Symbol, Ptr<ResourceConcreteLocation>>& holders, const StringMask* mask);
    static bool GetResources(Map<Symbol, ResourceAddress>& addresses, const StringMask* mask);

    // Remembers a location without taking a reference; GetDefaultLocation gives a new reference, or null.
    static void SetDefaultLocation(const Ptr<ResourceConcreteLocation>& location);
    static Ptr<ResourceConcreteLocation> GetDefaultLocation();

    static bool IsRunningInLegacyMode() { return false; }
    // Takes and releases the lock; nothing else.
    static void InitializeTool(const String& toolName);
};
