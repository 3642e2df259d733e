#pragma once

// The modular graph engine: graphs of modules, typed pins and connections.
#include "audio/audiograph/VOXE/VOXE_Types.h"
#include "audio/audiograph/VOXE/VOXE_Event.h"
#include "audio/audiograph/VOXE/VOXE_EventList.h"
#include "audio/audiograph/VOXE/VOXE_GraphObject.h"
#include "audio/audiograph/VOXE/VOXE_Pin.h"
#include "audio/audiograph/VOXE/VOXE_Module.h"
#include "audio/audiograph/VOXE/VOXE_Connection.h"
#include "audio/audiograph/VOXE/VOXE_Graph.h"
