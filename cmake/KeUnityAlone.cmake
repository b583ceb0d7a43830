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
