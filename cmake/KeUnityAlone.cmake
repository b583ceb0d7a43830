# Sources a unity build (KE_UNITY) compiles alone: each has a file-local
# helper, constant or type whose name another source of its batch defines
# locally or calls unqualified, or a namespace-wide using-directive that would
# reach its neighbours. Together they would not compile, or worse, a call
# could pick the neighbour's overload without a word. A source that starts
# such a clash with a neighbour belongs here, one path a line.
set(_ke_unity_alone
  engine/camera/KeCameraChase.cpp
  engine/camera/KeCameraComponentAccelInstance.cpp
  engine/camera/KeCameraComponentCollisionInstance.cpp
  engine/camera/KeCameraComponentEulerInstance.cpp
  engine/camera/KeCameraComponentFovInstance.cpp
  engine/camera/KeCameraComponentShakeInstance.cpp
  engine/camera/KeCameraTrackSide.cpp
  engine/core/KeCoreXMLFileLoader.cpp
  engine/online/linux/KeObjectStoreSqlite.cpp
  engine/particle/KeParticleEmitter.cpp
  engine/physics/KePhysicsSolverContactConstraint.cpp
  engine/render/linux/KeRenderOcclusionQuery_Platform.cpp
  engine/render/linux/KeRenderVertexStream_Platform.cpp
  engine/scene/KeSceneTaskBloom.cpp
  engine/scene/KeSceneTaskTonalMap.cpp
  engine/ui/KeUIControlSlider.cpp
  engine/ui/KeUIRenderer.cpp
  engine/vehicle/KeCarAerodynamics.cpp
  engine/vehicle/KeCarInAir.cpp
  engine/vehicle/KeCarInputLayer.cpp
  engine/vehicle/KeCarPresets.cpp
  engine/vehicle/KeCarTestScene.cpp
  engine/vehicle/KeCarWheel.cpp
  engine/vehicle/KeTrailer.cpp
  engine/vehicle/KeTyreModelBrush.cpp
  game/flow/RaceReport.cpp
  game/flow/StateModeInternalRaceIntro.cpp
  game/flow/StateModeInternalResults.cpp
  game/frontend/FrontEndCarRender.cpp
  game/frontend/FrontEndGlobe.cpp
  game/frontend/FrontEndModel.cpp
  game/frontend/FrontEndRotationHistory.cpp
  game/frontend/FrontEndStateBase.cpp
  game/frontend/FrontEndStateChampBase.cpp
  game/frontend/FrontEndStateChampCurrentStandings.cpp
  game/frontend/FrontEndStateChampNew.cpp
  game/frontend/FrontEndStateCredits.cpp
  game/frontend/FrontEndStateGarage.cpp
  game/frontend/FrontEndStateMainMenu.cpp
  game/frontend/FrontEndStateMessages.cpp
  game/frontend/FrontEndStateNewCar.cpp
  game/frontend/FrontEndStateOptions.cpp
  game/frontend/FrontEndStateProfile.cpp
  game/frontend/FrontEndStateStageRallySelect.cpp
  game/frontend/FrontEndUIMessageInfo.cpp
  game/frontend/FrontEndUIRepairCar.cpp
  game/frontend/FrontEndUIStats.cpp
  game/frontend/StateModeFrontEnd.cpp
  game/hud/FrontEndStageCardUI.cpp
  game/hud/GlobalUIGenerateTrackTexture.cpp
  game/hud/GlobalUIInfoScreenBase.cpp
  game/hud/GlobalUIModalScreen.cpp
  game/hud/GlobalUIUniqueInfoBase.cpp
  game/hud/HUDObjAttractMode.cpp
  game/hud/HUDObjCameraSelect.cpp
  game/hud/HUDObjControls.cpp
  game/hud/HUDObjCountdown.cpp
  game/hud/HUDObjDamage.cpp
  game/hud/HUDObjFinish.cpp
  game/hud/HUDObjGraphicsDetect.cpp
  game/hud/HUDObjMinimap.cpp
  game/hud/HUDObjUniqueIntro.cpp
  game/hud/HUDObjUniquePause.cpp
  game/hud/HUDObjUniqueResults.cpp
  game/modes/StateModeCollectCoins.cpp
  game/modes/StateModeOvertake.cpp
  game/modes/StateModeSlalom.cpp
  game/modes/StateModeTrailer.cpp
  game/online/GameNotificationManager.cpp
  game/online/GameServiceListeners.cpp
  game/track/LightingDatabase.cpp
  game/track/TSOObject.cpp
  game/track/Track.cpp
  game/track/TrackRumbleStripNode.cpp
  game/track/TrackSideObjectsPlacement.cpp
  game/trackgen/TrackGenDebugSwitches.cpp
  game/trackgen/centreline/TrackGeneratorAISpine.cpp
  game/trackgen/centreline/TrackGeneratorCentreLine.cpp
  game/trackgen/heights/TrackGeneratorHeightMaps.cpp
  game/trackgen/heights/TrackGeneratorTrackHeights.cpp
  game/trackgen/road/TrackGeneratorCornerRunoff.cpp
  game/trackgen/road/TrackGeneratorRoadChangeBlend.cpp
  game/trackgen/road/TrackGeneratorRoadMesh.cpp
  game/trackgen/road/TrackGeneratorWidths.cpp
  game/trackgen/terrain/TrackGeneratorSupportTriangulation.cpp
  game/trackgen/terrain/TrackGeneratorTerrainShape.cpp
  game/trackgen/terrain/TrackMeshSupportTriangulator.cpp
  game/vehicle/ServiceCollisionListener.cpp
  game/vehicle/ServiceDamage.cpp
  game/vehicle/ServiceStats.cpp
  game/vehicle/Vehicle.cpp
  game/vehicle/VehicleControllerTypeAI.cpp
  game/vehicle/VehicleControllerTypeHuman.cpp
  game/vehicle/VehicleEffects.cpp
  game/vehicle/VehicleRacingLineSubject.cpp
  game/vehicle/VehicleTrailer.cpp
  game/vehicle/VehicleTurbo.cpp
  game/vehicle/VehicleVisuals.cpp
  game/vehicle/WeaponMissileCubicSpline.cpp
  tests/engine/ai/KeAIVehicleDriveTrackCarTest.cpp
  tests/engine/app/KeExposedVarsSocketTest.cpp
  tests/engine/app/KeFullAppViewerRingTest.cpp
  tests/engine/collision/KeCollisionGjkEpaTest.cpp
  tests/engine/collision/KeCollisionPhantomTest.cpp
  tests/engine/collision/KeCollisionShapeMeshTest.cpp
  tests/engine/collision/KeCollisionSweepAndPruneTest.cpp
  tests/engine/collision/KeCollisionWorldTest.cpp
  tests/engine/core/KeCoreArrayFixedSizeTest.cpp
  tests/engine/core/KeCoreContainerUtilTest.cpp
  tests/engine/core/KeCoreMapTest.cpp
  tests/engine/core/KeCoreMultiMapTest.cpp
  tests/engine/core/KeCoreStackTest.cpp
  tests/engine/core/KeSplineNURBSTest.cpp
  tests/engine/particle/KeParticleManagerTest.cpp
  tests/engine/physics/KePhysicsWorldTest.cpp
  tests/engine/render/KeRenderDebugPrimitiveTest.cpp
  tests/engine/render/KeRenderManagerTest.cpp
  tests/engine/render/KeRenderShaderDefTest.cpp
  tests/engine/resource/KeSaveDataKillTest.cpp
  tests/engine/scene/KeSceneLightingDrawTest.cpp
  tests/engine/scene/KeSceneNodeEntityTest.cpp
  tests/engine/scene/KeSceneNodeImageTest.cpp
  tests/engine/scene/KeSceneNodeRenderableTest.cpp
  tests/engine/scene/KeSceneNodeSkyDomeTest.cpp
  tests/engine/scene/KeScenePostEffectsTest.cpp
  tests/engine/scene/KeSceneWindowOrderTest.cpp
  tests/engine/vehicle/KeCarInputLayerTest.cpp
  tests/engine/vehicle/KeCarSelfRightTest.cpp
  tests/engine/vehicle/KeCarTest.cpp
  tests/game/debug/StateModeDebugFrontEndTest.cpp
  tests/game/frontend/FrontEndGlobeTest.cpp
  tests/game/frontend/FrontEndModelTest.cpp
  tests/game/frontend/FrontEndShortcutScreensTest.cpp
  tests/game/frontend/FrontEndStateSplashMainMenuTest.cpp
  tests/game/frontend/FrontEndViewsThreadTest.cpp
  tests/game/modes/StateModeRoadWorksTest.cpp
  tests/game/modes/StateModeTrailerTest.cpp
  tests/game/savedata/GameSaveDataProfilePicturesTest.cpp
  tests/game/track/TrackRenderableNodeTest.cpp
  tests/game/trackgen/debug/TrackDebugMeshSplitterTest.cpp
  tests/game/trackgen/road/TrackMeshGeneratorTest.cpp
  tests/game/trackgen/road/TrackMeshUndulatorBumpTest.cpp
  tests/game/vehicle/VehicleComponentPackTest.cpp
  tests/game/vehicle/WeaponMissileCubicSplineVisualsTest.cpp
  tools/kepack/KePackCollision.cpp
  tools/kepack/KePackCsv.cpp
  tools/kepack/KePackGeometry.cpp
  tools/kepack/KePackModel.cpp
  tools/kepack/KePackParticle.cpp
  tools/kepack/KePackShader.cpp
  tools/kepack/KePackSound.cpp
  tools/kepack/KePackTexture.cpp
  tools/kepack/KePackTrackTextures.cpp
  tools/kepack/KePackUI.cpp
  tools/kepack/KePackWeatherSound.cpp
  tools/kescene/KesceneEffects.cpp
  tools/kescene/KesceneFxaa.cpp
  tools/kescene/KesceneLights.cpp
  tools/kesim/KesimAI.cpp
  tools/kesim/KesimAirStrike.cpp
  tools/kesim/KesimAudio.cpp
  tools/kesim/KesimCar.cpp
  tools/kesim/KesimCoDriver.cpp
  tools/kesim/KesimCrash.cpp
  tools/kesim/KesimGhost.cpp
  tools/kesim/KesimTrailer.cpp
  tools/kesim/KesimVehicle.cpp
  tools/ketrack/KeTrackModeObjects.cpp
)

# Source file properties belong to the folder that made the target, and test
# folders list sources of other folders: the property is set in every folder.
function(_ke_unity_folders dir out)
  set(folders "${dir}")
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _ke_unity_folders("${sub}" more)
    list(APPEND folders ${more})
  endforeach()
  set(${out} ${folders} PARENT_SCOPE)
endfunction()
_ke_unity_folders("${CMAKE_SOURCE_DIR}" _ke_unity_dirs)
list(TRANSFORM _ke_unity_alone PREPEND "${CMAKE_SOURCE_DIR}/")
set_source_files_properties(${_ke_unity_alone} DIRECTORY ${_ke_unity_dirs}
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# A source kept out of its target's batches still need not compile by itself:
# the sources below share no file-local function name with one another (none
# defines a helper that another names unqualified, so no call can find a
# neighbour's overload), and each batch ends with its one source that brings
# names into the global scope with a using-directive or using-declaration, so
# that nothing after it is compiled under them. A source that defines a macro
# stays alone. Compiled together, the headers they share are read and their
# inline functions emitted once a batch instead of once a file. Adding a
# helper to one of them means checking its batch-mates for the name.
function(_ke_unity_alone_batch target)
  if(NOT TARGET ${target})
    return()
  endif()
  get_target_property(target_dir ${target} SOURCE_DIR)
  set(sources ${ARGN})
  list(TRANSFORM sources PREPEND "${CMAKE_SOURCE_DIR}/")
  # The sources stop being sources in the target's folder: no other target
  # there may compile one of them.
  get_property(neighbours DIRECTORY "${target_dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(other ${neighbours})
    if(NOT other STREQUAL target)
      get_target_property(other_sources ${other} SOURCES)
      foreach(src ${other_sources})
        get_filename_component(src "${src}" ABSOLUTE BASE_DIR "${target_dir}")
        if(src IN_LIST sources)
          message(FATAL_ERROR "${src} is batched for ${target} but ${other} compiles it too")
        endif()
      endforeach()
    endif()
  endforeach()
  set(text "")
  foreach(src ${sources})
    string(APPEND text "#include \"${src}\"\n")
  endforeach()
  list(GET ARGN 0 first)
  get_filename_component(first "${first}" NAME_WE)
  set(batch "${CMAKE_BINARY_DIR}/unity_alone/${target}_${first}.cxx")
  file(CONFIGURE OUTPUT "${batch}" CONTENT "${text}" @ONLY)
  target_sources(${target} PRIVATE "${batch}")
  set_source_files_properties("${batch}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
endfunction()

_ke_unity_alone_batch(engine_vehicle
  engine/vehicle/KeCarAerodynamics.cpp
  engine/vehicle/KeCarInAir.cpp
  engine/vehicle/KeCarPresets.cpp
  engine/vehicle/KeCarTestScene.cpp
  engine/vehicle/KeTrailer.cpp
)
_ke_unity_alone_batch(engine_vehicle
  engine/vehicle/KeCarInputLayer.cpp
  engine/vehicle/KeTyreModelBrush.cpp
)
_ke_unity_alone_batch(engine_ui
  engine/ui/KeUIControlSlider.cpp
  engine/ui/KeUIRenderer.cpp
)
_ke_unity_alone_batch(game_trackgen
  game/trackgen/TrackGenDebugSwitches.cpp
  game/trackgen/terrain/TrackMeshSupportTriangulator.cpp
  game/trackgen/centreline/TrackGeneratorCentreLine.cpp
)
_ke_unity_alone_batch(game_track
  game/track/LightingDatabase.cpp
  game/track/Track.cpp
  game/track/TrackRumbleStripNode.cpp
  game/track/TSOObject.cpp
  game/track/TrackSideObjectsPlacement.cpp
)
_ke_unity_alone_batch(game_vehicle
  game/vehicle/VehicleTrailer.cpp
  game/vehicle/VehicleControllerTypeHuman.cpp
  game/vehicle/WeaponMissileCubicSpline.cpp
  game/vehicle/ServiceStats.cpp
)
_ke_unity_alone_batch(game_flow
  game/flow/RaceReport.cpp
  game/flow/StateModeInternalRaceIntro.cpp
  game/flow/StateModeInternalResults.cpp
)
_ke_unity_alone_batch(game_hud
  game/hud/GlobalUIModalScreen.cpp
  game/hud/GlobalUIGenerateTrackTexture.cpp
  game/hud/HUDObjCountdown.cpp
  game/hud/GlobalUIUniqueInfoBase.cpp
)
_ke_unity_alone_batch(game_hud
  game/hud/HUDObjFinish.cpp
  game/hud/GlobalUIInfoScreenBase.cpp
)
_ke_unity_alone_batch(game_hud
  game/hud/FrontEndStageCardUI.cpp
  game/hud/HUDObjControls.cpp
)
_ke_unity_alone_batch(game_frontend
  game/frontend/FrontEndUIMessageInfo.cpp
  game/frontend/FrontEndCarRender.cpp
  game/frontend/FrontEndStateBase.cpp
  game/frontend/FrontEndStateMainMenu.cpp
  game/frontend/FrontEndStateChampBase.cpp
  game/frontend/StateModeFrontEnd.cpp
)
_ke_unity_alone_batch(game_frontend
  game/frontend/FrontEndUIRepairCar.cpp
  game/frontend/FrontEndModel.cpp
  game/frontend/FrontEndStateChampNew.cpp
)
_ke_unity_alone_batch(game_frontend
  game/frontend/FrontEndUIStats.cpp
  game/frontend/FrontEndRotationHistory.cpp
  game/frontend/FrontEndStateCredits.cpp
  game/frontend/FrontEndStateStageRallySelect.cpp
)
_ke_unity_alone_batch(game_frontend
  game/frontend/FrontEndGlobe.cpp
  game/frontend/FrontEndStateGarage.cpp
)
_ke_unity_alone_batch(game_frontend
  game/frontend/FrontEndStateMessages.cpp
  game/frontend/FrontEndStateChampCurrentStandings.cpp
)
_ke_unity_alone_batch(kepack_lib
  tools/kepack/KePackCollision.cpp
  tools/kepack/KePackGeometry.cpp
  tools/kepack/KePackTrackTextures.cpp
  tools/kepack/KePackUI.cpp
)
_ke_unity_alone_batch(kepack_lib
  tools/kepack/KePackCsv.cpp
  tools/kepack/KePackTexture.cpp
  tools/kepack/KePackWeatherSound.cpp
)
_ke_unity_alone_batch(engine_core_tests
  tests/engine/core/KeCoreStackTest.cpp
  tests/engine/core/KeCoreArrayFixedSizeTest.cpp
  tests/engine/core/KeCoreMapTest.cpp
  tests/engine/core/KeCoreMultiMapTest.cpp
  tests/engine/core/KeCoreContainerUtilTest.cpp
  tests/engine/core/KeSplineNURBSTest.cpp
)
_ke_unity_alone_batch(engine_collision_tests
  tests/engine/collision/KeCollisionGjkEpaTest.cpp
  tests/engine/collision/KeCollisionPhantomTest.cpp
)
_ke_unity_alone_batch(engine_collision_tests
  tests/engine/collision/KeCollisionSweepAndPruneTest.cpp
  tests/engine/collision/KeCollisionWorldTest.cpp
)
_ke_unity_alone_batch(game_modes_tests
  tests/game/modes/StateModeRoadWorksTest.cpp
  tests/game/modes/StateModeTrailerTest.cpp
)
