// The names of the catalogue's messages, each named after what it shows: its English text, with
// its place where two messages read the same in English. The numbers are the rows of the
// catalogue and never change. Only the messages the code shows have a name.
#pragma once

#include <cstdint>
#include <string_view>

// X(name, row) for every named message, in row order.
#define QUINTAVEL_MESSAGE_IDS(X) \
    X(Convert, 0)                               /* Convert */ \
    X(Tools, 1)                                 /* Tools */ \
    X(Actions, 2)                               /* Actions */ \
    X(RotateRight, 6)                           /* Rotate right */ \
    X(Normalize, 7)                             /* Normalize */ \
    X(CopyPath, 8)                              /* Copy path */ \
    X(ShowFile, 9)                              /* Show */ \
    X(Terminal, 10)                             /* Terminal */ \
    X(CopyTo, 11)                               /* Copy to */ \
    X(MoveTo, 12)                               /* Move to */ \
    X(RotateLeft, 13)                           /* Rotate left */ \
    X(Grayscale, 14)                            /* Grayscale */ \
    X(ReduceNoise, 15)                          /* Reduce noise */ \
    X(SplitPages, 16)                           /* Split pages */ \
    X(Merge, 17)                                /* Merge */ \
    X(Zip, 18)                                  /* Zip */ \
    X(Extract, 19)                              /* Extract */ \
    X(Crop, 20)                                 /* Crop */ \
    X(Apply, 22)                                /* Apply */ \
    X(Cancel, 23)                               /* Cancel */ \
    X(SavedAsN, 24)                             /* Saved as {n} */ \
    X(Show, 25)                                 /* Show */ \
    X(Loading, 26)                              /* Loading… */ \
    X(CantOpenThisFile, 27)                     /* Can't open this file */ \
    X(CropImage, 28)                            /* Crop Image */ \
    X(AspectRatio, 29)                          /* Aspect ratio */ \
    X(Free, 30)                                 /* Free */ \
    X(Original, 31)                             /* Original */ \
    X(Custom, 32)                               /* Custom */ \
    X(Size, 33)                                 /* Size */ \
    X(Rotate, 34)                               /* Rotate */ \
    X(FlipHorizontally, 35)                     /* Flip horizontally */ \
    X(FlipVertically, 36)                       /* Flip vertically */ \
    X(Redact, 37)                               /* Redact */ \
    X(RedactPhoto, 38)                          /* Redact Photo */ \
    X(SaveRedactedCopy, 39)                     /* Save Redacted Copy */ \
    X(Style, 40)                                /* Style */ \
    X(Solid, 41)                                /* Solid */ \
    X(Blur, 42)                                 /* Blur */ \
    X(Color, 43)                                /* Color */ \
    X(Text, 44)                                 /* Text */ \
    X(DragPhotoAddArea, 45)                     /* Drag on the photo to add an area, drag an area to move … */ \
    X(Remove, 46)                               /* Remove */ \
    X(AddAnAreaFirst, 47)                       /* Add at least one area first */ \
    X(Annotate, 48)                             /* Annotate */ \
    X(AnnotatePhoto, 49)                        /* Annotate Photo */ \
    X(SaveAnnotatedCopy, 50)                    /* Save Annotated Copy */ \
    X(Arrow, 51)                                /* Arrow */ \
    X(Highlighter, 52)                          /* Highlighter */ \
    X(Rectangle, 53)                            /* Rectangle */ \
    X(Ellipse, 54)                              /* Ellipse */ \
    X(Draw, 55)                                 /* Draw */ \
    X(NumberedLabel, 56)                        /* Numbered label */ \
    X(Magnifier, 57)                            /* Magnifier */ \
    X(Callout, 58)                              /* Callout */ \
    X(AddAnImage, 59)                           /* Add an image */ \
    X(Undo, 60)                                 /* Undo */ \
    X(ToolSize, 61)                             /* Size */ \
    X(DragTailTowardArrowhead, 62)              /* Drag from the tail toward the arrowhead. Drag an annota… */ \
    X(DragPhotoDrawDrag, 63)                    /* Drag on the photo to draw. Drag an annotation to move i… */ \
    X(ClickWhereShouldGo, 64)                   /* Click where it should go, then type below. Drag it to m… */ \
    X(DragPointBeingExplained, 65)              /* Drag from the point being explained to where the bubble… */ \
    X(DragCenterOutwardSize, 66)                /* Drag from the center outward to size the magnifier. */ \
    X(DragPhotoPlaceChosen, 67)                 /* Drag on the photo to place the chosen image. */ \
    X(Background, 68)                           /* Background */ \
    X(AddABackground, 69)                       /* Add a Background */ \
    X(SaveWithBackground, 70)                   /* Save with Background */ \
    X(BackgroundLabel, 71)                      /* Background */ \
    X(UseAnImage, 72)                           /* Use an image */ \
    X(Padding, 73)                              /* Padding */ \
    X(Corners, 74)                              /* Corners */ \
    X(Shadow, 75)                               /* Shadow */ \
    X(Ratio, 76)                                /* Ratio */ \
    X(Auto, 77)                                 /* Auto */ \
    X(Collage, 78)                              /* Collage */ \
    X(CreateACollage, 79)                       /* Create a Collage */ \
    X(CreateCollage, 80)                        /* Create Collage */ \
    X(Grid, 81)                                 /* Grid */ \
    X(Row, 82)                                  /* Row */ \
    X(Column, 83)                               /* Column */ \
    X(Featured, 84)                             /* Featured */ \
    X(Columns, 85)                              /* Columns */ \
    X(Canvas, 86)                               /* Canvas */ \
    X(Square, 87)                               /* Square */ \
    X(Portrait, 88)                             /* Portrait */ \
    X(Landscape, 89)                            /* Landscape */ \
    X(Wide, 90)                                 /* Wide */ \
    X(Story, 91)                                /* Story */ \
    X(Width, 92)                                /* Width */ \
    X(ImageFit, 93)                             /* Image fit */ \
    X(FillCellsCropEdges, 94)                   /* Fill cells (crop edges) */ \
    X(ShowWholeImages, 95)                      /* Show whole images */ \
    X(SpacingBackground, 96)                    /* Spacing & background */ \
    X(Spacing, 97)                              /* Spacing */ \
    X(ImageOrder, 98)                           /* Image order */ \
    X(EditPhoto, 99)                            /* Edit photo */ \
    X(EditPhotoWindow, 100)                     /* Edit Photo */ \
    X(SaveEditedCopy, 101)                      /* Save Edited Copy */ \
    X(HoldToCompare, 102)                       /* Hold to compare */ \
    X(BlackWhite, 103)                          /* Black & white */ \
    X(Light, 104)                               /* Light */ \
    X(ColorGroup, 105)                          /* Color */ \
    X(Detail, 106)                              /* Detail */ \
    X(Exposure, 107)                            /* Exposure */ \
    X(Brightness, 108)                          /* Brightness */ \
    X(Contrast, 109)                            /* Contrast */ \
    X(Highlights, 110)                          /* Highlights */ \
    X(Shadows, 111)                             /* Shadows */ \
    X(Whites, 112)                              /* Whites */ \
    X(Blacks, 113)                              /* Blacks */ \
    X(Gamma, 114)                               /* Gamma */ \
    X(Temperature, 115)                         /* Temperature */ \
    X(Tint, 116)                                /* Tint */ \
    X(Saturation, 117)                          /* Saturation */ \
    X(Vibrance, 118)                            /* Vibrance */ \
    X(Hue, 119)                                 /* Hue */ \
    X(Clarity, 120)                             /* Clarity */ \
    X(Dehaze, 121)                              /* Dehaze */ \
    X(Sharpness, 122)                           /* Sharpness */ \
    X(NoiseReduction, 123)                      /* Noise reduction */ \
    X(Grain, 124)                               /* Grain */ \
    X(Trim, 125)                                /* Trim */ \
    X(TrimVideo, 126)                           /* Trim Video */ \
    X(NoVideoInFile, 127)                       /* There is no video in this file */ \
    X(DragEndsToTrim, 128)                      /* Drag the ends to trim */ \
    X(NSelected, 129)                           /* {n} selected */ \
    X(Start, 130)                               /* Start */ \
    X(End, 131)                                 /* End */ \
    X(PreviousFrame, 132)                       /* Previous frame */ \
    X(NextFrame, 133)                           /* Next frame */ \
    X(PlayPause, 134)                           /* Play / pause */ \
    X(Cut, 135)                                 /* Cut */ \
    X(Exact, 136)                               /* Exact */ \
    X(Fast, 137)                                /* Fast */ \
    X(KeepAudio, 138)                           /* Keep audio */ \
    X(CutsExactFrameVideo, 139)                 /* Cuts on the exact frame; the video is re-encoded. */ \
    X(InstantLosslessButCuts, 140)              /* Instant and lossless, but cuts land on the nearest keyf… */ \
    X(Speed, 141)                               /* Speed */ \
    X(Split, 142)                               /* Split */ \
    X(Frames, 143)                              /* Frames */ \
    X(Join, 144)                                /* Join */ \
    X(CropVideo, 145)                           /* Crop Video */ \
    X(ChangeVideoSpeed, 146)                    /* Change Video Speed */ \
    X(PlaybackSpeed, 147)                       /* Playback speed */ \
    X(PreserveAudioPitch, 148)                  /* Preserve audio pitch */ \
    X(VideoHasNoSound, 149)                     /* This video has no sound. */ \
    X(JoinVideos, 150)                          /* Join Videos */ \
    X(JoinVideosButton, 151)                    /* Join Videos */ \
    X(PlaybackOrder, 152)                       /* Playback order */ \
    X(FirstClipSetsSize, 155)                   /* The first clip sets the size and frame rate; the others… */ \
    X(VideoFrames, 156)                         /* Video Frames */ \
    X(SaveFrames, 157)                          /* Save Frames */ \
    X(AddFrame, 158)                            /* Add Frame */ \
    X(SplitVideo, 159)                          /* Split Video */ \
    X(SplitVideoButton, 160)                    /* Split Video */ \
    X(NSplitPoints, 161)                        /* {n} split points */ \
    X(AddSplitPlayhead, 162)                    /* Add a split at the playhead */ \
    X(Clear, 163)                               /* Clear */ \
    X(EqualClips, 164)                          /* Equal clips */ \
    X(Set, 165)                                 /* Set */ \
    X(RightClickSplitPoint, 166)                /* Right-click a split point on the filmstrip to remove it… */ \
    X(RedactVideo, 167)                         /* Redact Video */ \
    X(Redactions, 168)                          /* Redactions */ \
    X(BoxN, 169)                                /* Box {n} */ \
    X(FileHasNoSound, 170)                      /* This file has no sound. */ \
    X(NormalizeVolume, 171)                     /* Normalize Volume */ \
    X(NormalizeAudio, 172)                      /* Normalize Audio */ \
    X(Normalized, 173)                          /* Normalized */ \
    X(TargetLoudness, 174)                      /* Target loudness */ \
    X(LoudnessRange, 175)                       /* Loudness range */ \
    X(TruePeakLimit, 176)                       /* True peak limit */ \
    X(NowAndAfterN, 177)                        /* Now and after: {n} */ \
    X(FileIsSilent, 178)                        /* The file is silent: there is nothing to normalize. */ \
    X(MeasuringLoudness, 179)                   /* Measuring loudness… */ \
    X(LoudnessAdvice, 180)                      /* −16 LUFS is a balanced default for speech and music. Th… */ \
    X(Resize, 181)                              /* Resize */ \
    X(RemoveSound, 182)                         /* Remove sound */ \
    X(Subtitles, 183)                           /* Subtitles */ \
    X(Fade, 184)                                /* Fade */ \
    X(Bitrate, 185)                             /* Bitrate */ \
    X(ResizeImage, 186)                         /* Resize Image */ \
    X(ResizeVideo, 187)                         /* Resize Video */ \
    X(RemoveSoundWindow, 188)                   /* Remove Sound */ \
    X(BurnInSubtitles, 189)                     /* Burn In Subtitles */ \
    X(FadeInAndOut, 190)                        /* Fade In and Out */ \
    X(ChangeBitrate, 191)                       /* Change Bitrate */ \
    X(RedactPDF, 192)                           /* Redact PDF */ \
    X(Scale, 193)                               /* Scale */ \
    X(Height, 194)                              /* Height */ \
    X(ResultN, 195)                             /* Result: {n} */ \
    X(PictureCopiedAsIs, 196)                   /* The picture is copied as it is, so nothing is lost and … */ \
    X(SubtitlesFile, 197)                       /* Subtitles */ \
    X(ChooseAFile, 198)                         /* Choose a file… */ \
    X(SubtitleFileNote, 199)                    /* An SRT, VTT, ASS or SSA file in UTF-8. The words become… */ \
    X(FileNotUtf8, 200)                         /* This file is not in UTF-8: save it as UTF-8 first. */ \
    X(LetterSize, 201)                          /* Letter size */ \
    X(FadeIn, 202)                              /* Fade in */ \
    X(FadeOut, 203)                             /* Fade out */ \
    X(BitrateLabel, 204)                        /* Bitrate */ \
    X(FormatHasNoBitrate, 205)                  /* This format has no bitrate: convert it to MP3, M4A, OGG… */ \
    X(AboutN, 206)                              /* About {n} */ \
    X(Page, 207)                                /* Page */ \
    X(DragPageMarkArea, 208)                    /* Drag on the page to mark an area. Pages with an area be… */ \
    X(ConvertAudioChannels, 209)                /* Convert Audio Channels */ \
    X(OutputChannelPreview, 210)                /* Output channel preview */ \
    X(Output, 211)                              /* Output */ \
    X(Mono, 212)                                /* Mono */ \
    X(Stereo, 213)                              /* Stereo */ \
    X(LeftVolume, 214)                          /* Left volume */ \
    X(RightVolume, 215)                         /* Right volume */ \
    X(Preview, 216)                             /* Preview */ \
    X(PlayOutput, 217)                          /* Play Output */ \
    X(TrimAudio, 218)                           /* Trim Audio */ \
    X(TrimSilentEndsAutomatically, 219)         /* Trim silent ends automatically */ \
    X(PlaySelectedRange, 220)                   /* Play Selected Range */ \
    X(BleepAudio, 221)                          /* Bleep Audio */ \
    X(SaveBleepedCopy, 222)                     /* Save Bleeped Copy */ \
    X(Bleeps, 223)                              /* Bleeps */ \
    X(Bleep, 224)                               /* Bleep */ \
    X(Audio, 225)                               /* Audio */ \
    X(DragAcrossBleepTrack, 226)                /* Drag across the Bleep track to add a section, then drag… */ \
    X(WithBleeps, 227)                          /* With Bleeps */ \
    X(AudioVisualizer, 228)                     /* Audio Visualizer */ \
    X(CreateVisualization, 229)                 /* Create Visualization */ \
    X(AnimatedVideo, 230)                       /* Animated video */ \
    X(StillImage, 231)                          /* Still image */ \
    X(Shape, 232)                               /* Shape */ \
    X(BleepOnWheel, 233)                        /* Bleep */ \
    X(Channels, 234)                            /* Channels */ \
    X(Visualizer, 235)                          /* Visualizer */ \
    X(MergePDFs, 236)                           /* Merge PDFs */ \
    X(DocumentOrder, 237)                       /* Document order */ \
    X(PagesN, 238)                              /* Pages: {n} */ \
    X(OrganizePDF, 239)                         /* Organize PDF */ \
    X(SaveOrganizedPDF, 240)                    /* Save Organized PDF */ \
    X(ResetOrder, 241)                          /* Reset Order */ \
    X(InstallGhostscriptSeePage, 242)           /* Install Ghostscript to see page previews */ \
    X(RotatePage, 243)                          /* Rotate */ \
    X(Duplicate, 244)                           /* Duplicate */ \
    X(RemovePage, 245)                          /* Remove */ \
    X(MakeAllPagesSame, 246)                    /* Make all pages the same width */ \
    X(PagesScaledProportionallyMatch, 247)      /* Pages are scaled proportionally to match the narrowest … */ \
    X(Organize, 248)                            /* Organize */ \
    X(Compress, 249)                            /* Compress */ \
    X(NFiles, 250)                              /* {n} files */ \
    X(OriginalSizeN, 251)                       /* Original size: {n} */ \
    X(CompressionPreset, 252)                   /* Compression preset */ \
    X(Balanced, 253)                            /* Balanced */ \
    X(Strong, 254)                              /* Strong */ \
    X(SmallerFilesLittleQuality, 255)           /* Smaller files with little quality loss. */ \
    X(SmallestFilesSomeLoss, 256)               /* The smallest files; some quality loss may show. */ \
    X(ImageSize, 257)                           /* Image size */ \
    X(VideoSize, 258)                           /* Video size */ \
    X(KeepOriginalDimensions, 259)              /* Keep original dimensions */ \
    X(HalfSize, 260)                            /* Half size */ \
    X(CompressToTargetFile, 261)                /* Compress to target file size */ \
    X(Target, 262)                              /* Target */ \
    X(QualityLoweredFirstFit, 263)              /* Quality is lowered first to fit; pictures are scaled do… */ \
    X(TargetAppliesToEachFile, 264)             /* The target applies to each file. */ \
    X(SomeFilesNeedFFmpeg, 265)                 /* Some files need FFmpeg or Ghostscript, which is not ins… */ \
    X(Metadata, 266)                            /* Metadata */ \
    X(Freehand, 267)                            /* Freehand */ \
    X(ShapeTool, 268)                           /* Shape */ \
    X(DropFileOnWheelCtrl, 271)                 /* Drop the file on the wheel with Ctrl held, or choose it… */ \
    X(AdjustSettingsPictureAbove, 272)          /* Adjust the settings: the picture above them shows the r… */ \
    X(PressSaveCopyAppears, 273)                /* Press Save: a copy appears next to the original, which … */ \
    X(Help, 276)                                /* Help */ \
    X(ConvertInOneMove, 277)                    /* Convert in one move */ \
    X(HoldAnyFileMouse, 278)                    /* Hold any file with the mouse on the desktop or in a fol… */ \
    X(KeepHoldingTapN, 279)                     /* Keep holding it and tap {n}: the wheel opens under the … */ \
    X(DropFileFormatNew, 280)                   /* Drop the file on a format. The new file appears next to… */ \
    X(ThreeRingsThreeKeys, 281)                 /* Three rings, three keys */ \
    X(FormatsPNGJPGMP4, 282)                    /* Formats: PNG, JPG, MP4, MP3, PDF… Drop the file to conv… */ \
    X(EditorsCropTrimCompress, 283)             /* Editors: crop, trim, compress… The file opens in its ow… */ \
    X(CopyPathShowFolder, 284)                  /* Copy the path, show in folder, zip, copy or move to a f… */ \
    X(SwitchRingsAnyTime, 285)                  /* Switch rings at any time while you drag. The keys can b… */ \
    X(Editors, 286)                             /* Editors */ \
    X(OpenOneEditorsPage, 287)                  /* Open one from the Editors page or from the Tools ring. … */ \
    X(WhereResultsGo, 288)                      /* Where results go */ \
    X(NextOriginalNewName, 289)                 /* Next to the original with a new name, or into one folde… */ \
    X(NewFileNotNextToOriginal, 290)            /* The new file is not next to the original? */ \
    X(FileManagerSortsByName, 292)              /* The file manager keeps files sorted by name, so the new… */ \
    X(SomethingDoesNotWork, 293)                /* Something does not work? */ \
    X(SendUsLogFile, 294)                       /* Send us the log file. It records what the app saw and d… */ \
    X(OpenTheLogFolder, 295)                    /* Open the log folder */ \
    X(KeepWheelUnderPointer, 297)               /* Keep the wheel under the pointer */ \
    X(WithStageManagerMacOS, 298)               /* With Stage Manager on, macOS may slide a new window asi… */ \
    X(StageManagerIsOn, 299)                    /* Stage Manager is on. */ \
    X(StageManagerIsOff, 300)                   /* Stage Manager is off. */ \
    X(TurnOffStageManager, 301)                 /* To turn it off, open System Settings › Desktop & Dock a… */ \
    X(TryAgain, 304)                            /* Try again */ \
    X(Close, 305)                               /* Close */ \
    X(ReportAProblem, 306)                      /* Report a problem */ \
    X(CopyLog, 307)                             /* Copy log */ \
    X(PleaseDescribeWhatWent, 308)              /* Please describe what went wrong: */ \
    X(ProblemsRecordedLast7, 309)               /* Problems recorded in the last 7 days: {n}. A report is … */ \
    X(SearchEditors, 310)                       /* Search editors */ \
    X(All, 311)                                 /* All */ \
    X(NothingFound, 312)                        /* Nothing found */ \
    X(ChooseAFileButton, 313)                   /* Choose a file */ \
    X(VideoAudioTheirEditors, 315)              /* Video, audio and their editors, AVIF and HEIC pictures. */ \
    X(OptionalPDFPicturesPDF, 316)              /* Optional: PDF to pictures, PDF compression, grayscale P… */ \
    X(OptionalOldDocPpt, 317)                   /* Optional: old .doc and .ppt files and presentations to … */ \
    X(ForSocialMedia, 318)                      /* For social media */ \
    X(SquarePost, 319)                          /* Square post */ \
    X(PortraitPost, 320)                        /* Portrait post */ \
    X(StoryReels, 321)                          /* Story / Reels */ \
    X(VideoCover, 322)                          /* Video cover */ \
    X(VideoThumbnail, 323)                      /* Video thumbnail */ \
    X(ChannelBanner, 324)                       /* Channel banner */ \
    X(Post, 325)                                /* Post */ \
    X(Cover, 326)                               /* Cover */ \
    X(Header, 327)                              /* Header */ \
    X(Pin, 328)                                 /* Pin */ \
    X(EachEditorOpensOwn, 330)                  /* Each editor opens in its own window. Pick a tool, then … */ \
    X(Images, 331)                              /* Images */ \
    X(Video, 332)                               /* Video */ \
    X(AudioGroup, 333)                          /* Audio */ \
    X(PDF, 334)                                 /* PDF */ \
    X(AnyFile, 335)                             /* Any file */ \
    X(Save, 336)                                /* Save */ \
    X(SearchMetadata, 337)                      /* Search metadata */ \
    X(NoMetadata, 338)                          /* No metadata. */ \
    X(File, 339)                                /* File */ \
    X(Image, 340)                               /* Image */ \
    X(Camera, 341)                              /* Camera */ \
    X(Location, 342)                            /* Location */ \
    X(TrackN, 343)                              /* Track {n} */ \
    X(ChapterN, 344)                            /* Chapter {n} */ \
    X(RemoveField, 345)                         /* Remove */ \
    X(RemoveAll, 346)                           /* Remove All */ \
    X(RemoveCameraData, 347)                    /* Remove Camera Data */ \
    X(ForPhotosRemoveAll, 348)                  /* For photos, Remove All also clears hidden camera and pr… */ \
    X(RemoveAllRemoveCamera, 349)               /* Remove All and Remove Camera Data apply to every select… */ \
    X(ThisFormatsMetadataCan, 350)              /* This format's metadata can be viewed but not changed. */ \
    X(CompressOnWheel, 351)                     /* Compress */ \
    X(MetadataOnWheel, 352)                     /* Metadata */ \
    X(ShortenPausesLongerThan, 353)             /* Shorten pauses longer than half a second */ \
    X(PathCopied, 354)                          /* Path copied */ \
    X(Language, 356)                            /* Language */ \
    X(LaunchAtLogin, 357)                       /* Launch at login */ \
    X(AddFileManagerMenu, 358)                  /* Add to the file manager menu */ \
    X(Updates, 359)                             /* Updates */ \
    X(InstallUpdatesAutomatically, 363)         /* Install updates automatically */ \
    X(UpdatingQuintavelWillStart, 364)          /* Updating: Quintavel will start again in a moment. */ \
    X(CheckForUpdatesAutomatically, 365)        /* Check for updates automatically */ \
    X(ThisVersionV, 366)                        /* This version: {v} */ \
    X(CheckNow, 367)                            /* Check now */ \
    X(Checking, 368)                            /* Checking… */ \
    X(YouHaveTheLatestVersion, 369)             /* You have the latest version. */ \
    X(CouldNotCheck, 370)                       /* Could not check: no internet, or the server did not ans… */ \
    X(UpdateAvailableV, 371)                    /* Update available: {v} */ \
    X(Update, 372)                              /* Update */ \
    X(Downloading, 373)                         /* Downloading… */ \
    X(DownloadFailedCheck, 374)                 /* The download did not pass the check and was deleted. Tr… */ \
    X(InstallerIsOpen, 375)                     /* The installer is open: follow its steps. */ \
    X(DownloadNewVersionSite, 376)              /* Download the new version from the site. Installed from … */ \
    X(OpenTheDownloadPage, 377)                 /* Open the download page */ \
    X(OpenTheWheel, 379)                        /* Open the wheel */ \
    X(KeyWhileDragging, 380)                    /* Key while dragging */ \
    X(DragFileThenTap, 381)                     /* Drag a file, then tap Shift (or Ctrl, Alt): the wheel o… */ \
    X(OnDragStart, 382)                         /* On drag start */ \
    X(Manual, 384)                              /* Manual */ \
    X(KeysThatSwitchRings, 385)                 /* Keys that switch rings */ \
    X(SaveConvertedFiles, 387)                  /* Save converted files */ \
    X(NextToTheOriginal, 388)                   /* Next to the original */ \
    X(AlwaysInAFolder, 389)                     /* Always in a folder */ \
    X(Browse, 390)                              /* Browse… */ \
    X(Theme, 392)                               /* Theme */ \
    X(System, 393)                              /* System */ \
    X(LightTheme, 394)                          /* Light */ \
    X(Dark, 395)                                /* Dark */ \
    X(WindowStyle, 396)                         /* Window style */ \
    X(SolidWindow, 397)                         /* Solid */ \
    X(Translucent, 398)                         /* Translucent */ \
    X(TranslucentNeedsWindowTransparency, 399)  /* Translucent needs window transparency. If the wheel sit… */ \
    X(Accent, 400)                              /* Accent */ \
    X(WheelSize, 401)                           /* Wheel size */ \
    X(ReduceMotion, 402)                        /* Reduce motion */ \
    X(Found, 404)                               /* Found */ \
    X(NotFound, 405)                            /* Not found */ \
    X(OpenSourceLicenses, 406)                  /* Open-source licenses */ \
    X(ShowNotices, 407)                         /* Show */ \
    X(LetClaudeChatGPTOther, 409)               /* Let Claude, ChatGPT and other AI apps on this computer … */ \
    X(Connect, 410)                             /* Connect */ \
    X(OpenInApp, 411)                           /* Open in app */ \
    X(Connected, 412)                           /* Connected */ \
    X(DoneRestartApp, 413)                      /* Done. Restart {app} so it picks up Quintavel. */ \
    X(PreviousSettingsFileKeptAs, 414)          /* The previous settings file is kept as {file}. */ \
    X(AppAlreadyHasQuintavel, 415)              /* {app} already has Quintavel. */ \
    X(OpenedAppConfirmThere, 416)               /* Opened in {app}: confirm there to add Quintavel. */ \
    X(Skills, 417)                              /* Skills */ \
    X(ShortGuidesTellAI, 418)                   /* Short guides that tell the AI when to use Quintavel: co… */ \
    X(InstallSkills, 419)                       /* Install skills */ \
    X(Installed, 420)                           /* Installed */ \
    X(OtherApps, 421)                           /* Other apps */ \
    X(AnyOtherAppSupports, 422)                 /* Any other app that supports MCP: add a local (stdio) se… */ \
    X(CommandLineNotFound, 423)                 /* Quintavel's command line (quintavel-cli) was not found … */ \
    X(QuintavelRunsTemporaryCopy, 424)          /* Quintavel runs from a temporary copy that macOS makes o… */ \
    X(Copy, 425)                                /* Copy */ \
    X(Copied, 426)                              /* Copied */ \
    X(UseQuintavelAIApps, 427)                  /* Use Quintavel from your AI apps? */ \
    X(NotNow, 428)                              /* Not now */ \
    X(ByHand, 429)                              /* By hand */ \
    X(Disconnect, 430)                          /* Disconnect */ \
    X(QuintavelWasRemovedApp, 431)              /* Quintavel was removed from {app}. Restart {app}. */ \
    X(NotFoundOnThisComputer, 432)              /* Not found on this computer */ \
    X(PreparedInAdvance, 433)                   /* Prepared in advance */ \
    X(AppWasNotFound, 434)                      /* {app} was not found on this computer. The setting is wr… */ \
    X(RemoveSkills, 435)                        /* Remove skills */ \
    X(SkillsRemoved, 436)                       /* Skills removed */ \
    X(InTheTerminal, 437)                       /* In the terminal */ \
    X(UseQuintavelCliTerminal, 438)             /* Use quintavel-cli in Terminal: links the command into /… */ \
    X(InstallCommand, 439)                      /* Install command */ \
    X(AddToFile, 440)                           /* Add to {file} */ \
    X(FileHasComments, 441)                     /* {file} has comments, so Quintavel does not rewrite it a… */ \
    X(SystemDefault, 442)                       /* System default */ \
    X(Saved, 443)                               /* Saved */ \
    X(EditorHowItWorks, 444)                    /* How it works */ \
    X(EditorReset, 445)                         /* Reset */ \
    X(EditorCancel, 446)                        /* Cancel */ \
    X(MoveUp, 447)                              /* Move up */ \
    X(MoveDown, 448)                            /* Move down */ \
    X(SizeChipKeepOriginal, 449)                /* Keep original dimensions */ \
    X(SizeChipHalf, 450)                        /* Half size */ \
    X(LanguageChipSystemDefault, 451)           /* System default */ \
    X(HowToUseIt, 452)                          /* How to use it */ \
    X(GotIt, 453)                               /* Got it */ \
    X(WheelCouldntConvert, 454)                 /* Couldn't convert */ \
    X(WheelClickOrPressEsc, 455)                /* Click or press Esc */ \
    X(WheelDropAFile, 456)                      /* Drop a file */ \
    X(ToolsTab, 457)                            /* Tools */ \
    X(HelpButton, 458)                          /* Help */ \
    X(ResetToDefaultsButton, 459)               /* Reset to defaults */ \
    X(PageGeneral, 460)                         /* General */ \
    X(PageEditors, 461)                         /* Editors */ \
    X(PageWheel, 462)                           /* Wheel */ \
    X(PageAppearance, 463)                      /* Appearance */ \
    X(PageSaving, 464)                          /* Saving */ \
    X(PageConverters, 465)                      /* Converters */ \
    X(PageHelp, 466)                            /* Help */ \
    X(PageAIApps, 467)                          /* AI apps */ \
    X(DoneRestartAppByHand, 468)                /* Done. Restart {app} so it picks up Quintavel. */ \
    X(PreviousSettingsKeptAs, 469)              /* The previous settings file is kept as {file}. */ \
    X(ConnectQuintavelAIApps, 501)              /* Connect Quintavel to AI apps (MCP) */ \

namespace quintavel::ui {

enum class MessageId : std::uint16_t {
#define QUINTAVEL_MESSAGE_ID(name, row) name = row,
    QUINTAVEL_MESSAGE_IDS(QUINTAVEL_MESSAGE_ID)
#undef QUINTAVEL_MESSAGE_ID
};

struct NamedMessage {
    std::string_view name;
    MessageId id;
};

// Every name of `MessageId` with its message, in row order.
inline constexpr NamedMessage NAMED_MESSAGES[] = {
#define QUINTAVEL_MESSAGE_ID(name, row) {#name, MessageId::name},
    QUINTAVEL_MESSAGE_IDS(QUINTAVEL_MESSAGE_ID)
#undef QUINTAVEL_MESSAGE_ID
};

}  // namespace quintavel::ui
