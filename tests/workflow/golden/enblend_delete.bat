@echo off
set TEMP=<T>/tmp
set TMP=<T>/tmp
goto _os_system_check
:_os_syst
set OS_VER=DOS
goto _end_os
:_os_system_check
set OS_VER=WIN
goto _end_os
:_end_os
@echo *******************************************************************************
@echo                  Corvanta <V> Project Execution Script
@echo *******************************************************************************
@echo.
@echo Script Location: %0
@echo.
@echo Processing Steps:
@echo.
@echo   [ ] Pre-processing
@echo   [X] Stitching/Remapping
@echo   [ ] Post-processing
@echo   [ ] Layer Blending
@echo   [ ] Stacking
@echo   [X] Blending
@echo   [X] Cropping
@echo   [ ] Recycle Input Files
@echo   [X] Delete Intermediate Files
@echo   [ ] Shutdown
@echo.
@echo.
if not exist "<T>/prog/corvrun" goto no_corvrun
if not exist "<T>/prog/corvprobe" goto no_corvprobe

@rem ----------------------------------------------------------------------
if x%OS_VER%==xWIN "<T>/prog/corvrun" "<T>/tmp/<own>/qrv_20100512_143005_incheck_pano.txt"
if x%OS_VER%==xWIN goto ln10000
"<T>/prog/corvrun" "<T>/tmp/<own>/qrv_20100512_143005_incheck_pano.txt"
:ln10000
@rem ----------------------------------------------------------------------


if not %ERRORLEVEL%==0 goto no_in_file
@echo.
if not exist "<T>/ext/corvweave" goto no_stitcher
if not exist "<T>/tmp/<own>/qrv_20100512_143005_0001ptscript_pano.txt" goto no_script
@echo.
@echo ====== Starting Stitching/Remapping ======
@echo.

@rem ----------------------------------------------------------------------
if x%OS_VER%==xWIN "<T>/prog/corvrun" "<T>/tmp/<own>/qrv_20100512_143005_stitchcmd_pano.txt"
if x%OS_VER%==xWIN goto ln10001
start /wait "<T>/prog/corvrun" "<T>/tmp/<own>/qrv_20100512_143005_stitchcmd_pano.txt"
:ln10001
@rem ----------------------------------------------------------------------


@echo Process returned: %ERRORLEVEL%
if not %ERRORLEVEL%==0 goto err_stitch
@echo.

@rem ----------------------------------------------------------------------
if x%OS_VER%==xWIN "<T>/prog/corvrun" "<T>/tmp/<own>/qrv_20100512_143005_outcheck_pano.txt"
if x%OS_VER%==xWIN goto ln10002
"<T>/prog/corvrun" "<T>/tmp/<own>/qrv_20100512_143005_outcheck_pano.txt"
:ln10002
@rem ----------------------------------------------------------------------


if not %ERRORLEVEL%==0 goto no_out_file
@echo.
@echo.
@echo ====== Starting Blending ======
@echo.
if not exist "<T>/ext/enblend" goto no_blndr
if not exist "<T>/prog/corvshell" goto no_corvshell

@rem ----------------------------------------------------------------------
if x%OS_VER%==xWIN "<T>/prog/corvrun" -s  "<T>/tmp/<own>/qrv_20100512_143005_blendcmd_pano.txt"
if x%OS_VER%==xWIN goto ln10003
"<T>/prog/corvrun" -s  "<T>/tmp/<own>/qrv_20100512_143005_blendcmd_pano.txt"
:ln10003
@rem ----------------------------------------------------------------------


@echo.
@echo Process returned: %ERRORLEVEL%
if not %ERRORLEVEL%==0 goto blend_try_2
@echo.

@rem ----------------------------------------------------------------------
if x%OS_VER%==xWIN "<T>/prog/corvrun" "<T>/tmp/<own>/qrv_20100512_143005_blendcheck_pano.txt"
if x%OS_VER%==xWIN goto ln10004
"<T>/prog/corvrun" "<T>/tmp/<own>/qrv_20100512_143005_blendcheck_pano.txt"
:ln10004
@rem ----------------------------------------------------------------------


if not %ERRORLEVEL%==0 goto no_blended_output
if not exist "<T>/prog/corvblendcheck" goto no_corvblendcheck

@rem ----------------------------------------------------------------------
if x%OS_VER%==xWIN "<T>/prog/corvblendcheck" "<T>/out/pano_blended.tif" "<T>/out/pano0000.tif" "<T>/out/pano0001.tif" "<T>/out/pano0002.tif"
if x%OS_VER%==xWIN goto ln10005
"<T>/prog/corvblendcheck" "<T>/out/pano_blended.tif" "<T>/out/pano0000.tif" "<T>/out/pano0001.tif" "<T>/out/pano0002.tif"
:ln10005
@rem ----------------------------------------------------------------------


@echo Process returned: %ERRORLEVEL%
if %ERRORLEVEL%==3 goto err_blend_unchecked
if %ERRORLEVEL%==0 goto blend_checked
@echo The blend lost image where the photographs hold image
:blend_try_2
@echo.
@echo Blending again with -v
@echo.

@rem ----------------------------------------------------------------------
if x%OS_VER%==xWIN "<T>/prog/corvrun" -s  "<T>/tmp/<own>/qrv_20100512_143005_blendcmd2_pano.txt"
if x%OS_VER%==xWIN goto ln10006
"<T>/prog/corvrun" -s  "<T>/tmp/<own>/qrv_20100512_143005_blendcmd2_pano.txt"
:ln10006
@rem ----------------------------------------------------------------------


@echo.
@echo Process returned: %ERRORLEVEL%
if not %ERRORLEVEL%==0 goto blend_try_3
@echo.

@rem ----------------------------------------------------------------------
if x%OS_VER%==xWIN "<T>/prog/corvrun" "<T>/tmp/<own>/qrv_20100512_143005_blendcheck_pano.txt"
if x%OS_VER%==xWIN goto ln10007
"<T>/prog/corvrun" "<T>/tmp/<own>/qrv_20100512_143005_blendcheck_pano.txt"
:ln10007
@rem ----------------------------------------------------------------------


if not %ERRORLEVEL%==0 goto no_blended_output

@rem ----------------------------------------------------------------------
if x%OS_VER%==xWIN "<T>/prog/corvblendcheck" "<T>/out/pano_blended.tif" "<T>/out/pano0000.tif" "<T>/out/pano0001.tif" "<T>/out/pano0002.tif"
if x%OS_VER%==xWIN goto ln10008
"<T>/prog/corvblendcheck" "<T>/out/pano_blended.tif" "<T>/out/pano0000.tif" "<T>/out/pano0001.tif" "<T>/out/pano0002.tif"
:ln10008
@rem ----------------------------------------------------------------------


@echo Process returned: %ERRORLEVEL%
if %ERRORLEVEL%==3 goto err_blend_unchecked
if %ERRORLEVEL%==0 goto blend_checked
@echo The blend lost image where the photographs hold image
:blend_try_3
@echo.
@echo Blending again with -a -v
@echo.

@rem ----------------------------------------------------------------------
if x%OS_VER%==xWIN "<T>/prog/corvrun" -s  "<T>/tmp/<own>/qrv_20100512_143005_blendcmd3_pano.txt"
if x%OS_VER%==xWIN goto ln10009
"<T>/prog/corvrun" -s  "<T>/tmp/<own>/qrv_20100512_143005_blendcmd3_pano.txt"
:ln10009
@rem ----------------------------------------------------------------------


@echo.
@echo Process returned: %ERRORLEVEL%
if not %ERRORLEVEL%==0 goto err_blend
@echo.

@rem ----------------------------------------------------------------------
if x%OS_VER%==xWIN "<T>/prog/corvrun" "<T>/tmp/<own>/qrv_20100512_143005_blendcheck_pano.txt"
if x%OS_VER%==xWIN goto ln10010
"<T>/prog/corvrun" "<T>/tmp/<own>/qrv_20100512_143005_blendcheck_pano.txt"
:ln10010
@rem ----------------------------------------------------------------------


if not %ERRORLEVEL%==0 goto no_blended_output

@rem ----------------------------------------------------------------------
if x%OS_VER%==xWIN "<T>/prog/corvblendcheck" "<T>/out/pano_blended.tif" "<T>/out/pano0000.tif" "<T>/out/pano0001.tif" "<T>/out/pano0002.tif"
if x%OS_VER%==xWIN goto ln10011
"<T>/prog/corvblendcheck" "<T>/out/pano_blended.tif" "<T>/out/pano0000.tif" "<T>/out/pano0001.tif" "<T>/out/pano0002.tif"
:ln10011
@rem ----------------------------------------------------------------------


@echo Process returned: %ERRORLEVEL%
if %ERRORLEVEL%==3 goto err_blend_unchecked
if %ERRORLEVEL%==4 goto err_blend_check_exposures
if not %ERRORLEVEL%==0 goto err_blend_check
:blend_checked
@echo.
@echo.
@echo ====== Starting Cropping ======
@echo.
if not exist "<T>/prog/corvtrim" goto no_corvtrim

@rem ----------------------------------------------------------------------
if x%OS_VER%==xWIN "<T>/prog/corvtrim" "<T>/out/pano_blended.tif"
if x%OS_VER%==xWIN goto ln10012
"<T>/prog/corvtrim" "<T>/out/pano_blended.tif"
:ln10012
@rem ----------------------------------------------------------------------


@echo Process returned: %ERRORLEVEL%
if %ERRORLEVEL%==2 goto err_corvtrim_empty_1
if not %ERRORLEVEL%==0 goto err_corvtrim

@rem ----------------------------------------------------------------------
if x%OS_VER%==xWIN "<T>/prog/corvrun" "<T>/tmp/<own>/qrv_20100512_143005_croppedcheck_pano.txt"
if x%OS_VER%==xWIN goto ln10013
"<T>/prog/corvrun" "<T>/tmp/<own>/qrv_20100512_143005_croppedcheck_pano.txt"
:ln10013
@rem ----------------------------------------------------------------------


if not %ERRORLEVEL%==0 goto err_corvtrim
del "<T>/out/pano_blended.tif"
@echo.
@echo ====== Starting Renaming ======
@echo.
ren "<T>/out/pano_blended_cropped.tif" "pano.tif"
if ERRORLEVEL 1 goto err_ren
echo The run made its panorama: <T>/out/pano.tif>>"<T>/out/pano.claim"
goto end_well


:no_prpr_executable
echo *** Error: The pre-processing program (and/or configuration file(s)) cannot be found
echo The pre-processing program (and/or configuration file(s)) cannot be found>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=The pre-processing program (and/or configuration file(s)) cannot be found
goto end

:no_stitcher
echo *** Error: The stitching program cannot be found: <T>/ext/corvweave
echo The stitching program cannot be found: <T>/ext/corvweave>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=The stitching program cannot be found: <T>/ext/corvweave
goto end

:no_stckr
echo *** Error: The stacking program cannot be found: <T>/prog/Meldara
echo The stacking program cannot be found: <T>/prog/Meldara>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=The stacking program cannot be found: <T>/prog/Meldara
goto end

:no_blndr
echo *** Error: The blending program cannot be found: <T>/ext/enblend
echo The blending program cannot be found: <T>/ext/enblend>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=The blending program cannot be found: <T>/ext/enblend
goto end

:no_corvshell
echo *** Error: corvshell.exe cannot be found
echo corvshell.exe cannot be found>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=corvshell.exe cannot be found
goto end

:no_corvtrim
echo *** Error: corvtrim.exe cannot be found
echo corvtrim.exe cannot be found>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=corvtrim.exe cannot be found
goto end

:no_corvblendcheck
echo *** Error: corvblendcheck cannot be found
echo corvblendcheck cannot be found>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=corvblendcheck cannot be found
goto end

:no_corvrun
echo *** Error: corvrun cannot be found: <T>/prog/corvrun
echo corvrun cannot be found: <T>/prog/corvrun>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=corvrun cannot be found: <T>/prog/corvrun
goto end

:no_corvprobe
echo *** Error: corvprobe cannot be found: <T>/prog/corvprobe
echo corvprobe cannot be found: <T>/prog/corvprobe>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=corvprobe cannot be found: <T>/prog/corvprobe
goto end

:no_script
echo *** Error: The stitcher script cannot be found
echo The stitcher script cannot be found>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=The stitcher script cannot be found
goto end

:no_in_file
echo *** Error: At least one input file to be used for stitching cannot be found
echo At least one input file to be used for stitching cannot be found>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=At least one input file to be used for stitching cannot be found
goto end

:no_out_file
echo *** Error: At least one output file from the stitching program cannot be found
echo At least one output file from the stitching program cannot be found>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=At least one output file from the stitching program cannot be found
goto end

:no_preprocessing_output
echo *** Error: Output from pre processing program cannot be found...make sure pre processing program is not running before processing begins
echo Output from pre processing program cannot be found...make sure pre processing program is not running before processing begins>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=Output from pre processing program cannot be found...make sure pre processing program is not running before processing begins
goto end

:no_stacked_output
echo *** Error: Output from stacking program cannot be found
echo Output from stacking program cannot be found>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=Output from stacking program cannot be found
goto end

:no_pre_stacked_output
echo *** Error: Output from layer blending program cannot be found
echo Output from layer blending program cannot be found>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=Output from layer blending program cannot be found
goto end

:no_blended_output
echo *** Error: Output from blending program cannot be found
echo Output from blending program cannot be found>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=Output from blending program cannot be found
goto end

:err_corvtrim
echo *** Error: Corvtrim encountered a problem...check console output
echo Corvtrim encountered a problem...check console output>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=Corvtrim encountered a problem...check console output
goto end

:err_ren
echo *** Error: Could not rename cropped file to final name
echo Could not rename cropped file to final name>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=Could not rename cropped file to final name
goto end

:err_prpr
echo *** Error: The pre-processing program ended with an error
echo The pre-processing program ended with an error>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=The pre-processing program ended with an error
goto end

:err_stitch
echo *** Error: The stitching program ended with an error
echo The stitching program ended with an error>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=The stitching program ended with an error
goto end

:err_prestack
echo *** Error: The layer blending program ended with an error
echo The layer blending program ended with an error>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=The layer blending program ended with an error
goto end

:err_stack
echo *** Error: The stacking program ended with an error
echo The stacking program ended with an error>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=The stacking program ended with an error
goto end

:err_blend
echo *** Error: The blending program ended with an error
echo The blending program ended with an error>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=The blending program ended with an error
goto end

:err_blend_check
echo *** Error: The blended image is black or empty where the photographs hold image: the blending program failed on them without saying so...check console output, or try other blending program arguments
echo The blended image is black or empty where the photographs hold image: the blending program failed on them without saying so...check console output, or try other blending program arguments>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=The blended image is black or empty where the photographs hold image: the blending program failed on them without saying so...check console output, or try other blending program arguments
goto end

:err_blend_check_exposures
echo *** Error: The blended image is black or empty where the photographs hold image, and the photographs there differ strongly in brightness: the blending program failed on photographs of different exposure...check console output, and even out their exposures with the photometric correction or fuse them as an exposure stack
echo The blended image is black or empty where the photographs hold image, and the photographs there differ strongly in brightness: the blending program failed on photographs of different exposure...check console output, and even out their exposures with the photometric correction or fuse them as an exposure stack>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=The blended image is black or empty where the photographs hold image, and the photographs there differ strongly in brightness: the blending program failed on photographs of different exposure...check console output, and even out their exposures with the photometric correction or fuse them as an exposure stack
goto end

:err_blend_unchecked
echo *** Error: The blended image could not be checked against the photographs...check console output for the reason
echo The blended image could not be checked against the photographs...check console output for the reason>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=The blended image could not be checked against the photographs...check console output for the reason
goto end

:err_corvtrim_empty_1
echo *** Error: The blended image <T>/out/pano_blended.tif holds no image: the photographs <T>/in/img1.jpg, <T>/in/img2.jpg and <T>/in/img3.jpg lie wholly outside the panorama, so there is nothing to crop
echo The blended image <T>/out/pano_blended.tif holds no image: the photographs <T>/in/img1.jpg, <T>/in/img2.jpg and <T>/in/img3.jpg lie wholly outside the panorama, so there is nothing to crop>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=The blended image <T>/out/pano_blended.tif holds no image: the photographs <T>/in/img1.jpg, <T>/in/img2.jpg and <T>/in/img3.jpg lie wholly outside the panorama, so there is nothing to crop
goto end

:end
echo.
echo *** If you would like to file a bug report please
echo *** include the following files with your report:
echo ***    %0
echo ***    <T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt
echo ***    <T>/tmp/<own>/qrv_20100512_143005_stitchcmd_pano.txt
echo ***    <T>/tmp/<own>/qrv_20100512_143005_0001ptscript_pano.txt
echo ***    <T>/tmp/<own>/qrv_20100512_143005_blendcmd_pano.txt
if "!%1"=="!1" goto err_end
if "%errmsg%"=="" goto err_pause

@rem ----------------------------------------------------------------------
if x%OS_VER%==xWIN "<T>/prog/corvnotice" "Error: %errmsg%" "Corvanta"
if x%OS_VER%==xWIN goto ln10014
start /wait "<T>/prog/corvnotice" "Error: %errmsg%" "Corvanta"
:ln10014
@rem ----------------------------------------------------------------------


goto err_end
:err_pause
pause
:err_end
goto exit
:end_well
@echo.
@echo ====== Cleanup ======
@echo.
del "<T>/tmp/<own>/qrv_20100512_143005_incheck_pano.txt"
del "<T>/tmp/<own>/qrv_20100512_143005_outcheck_pano.txt"
del "<T>/tmp/<own>/qrv_20100512_143005_stitchcmd_pano.txt"
del "<T>/tmp/<own>/qrv_20100512_143005_0001ptscript_pano.txt"
del "<T>/tmp/<own>/qrv_20100512_143005_blendcmd_pano.txt"
del "<T>/tmp/<own>/qrv_20100512_143005_blendcmd2_pano.txt"
del "<T>/tmp/<own>/qrv_20100512_143005_blendcmd3_pano.txt"
del "<T>/tmp/<own>/qrv_20100512_143005_blendcheck_pano.txt"
del "<T>/tmp/<own>/qrv_20100512_143005_croppedcheck_pano.txt"
del "<T>/tmp/<own>/qrv_20100512_143005_filenameMap_pano.txt"
del "<T>/out/pano0000.tif"
del "<T>/out/pano0001.tif"
del "<T>/out/pano0002.tif"
:shutdown
del %0
:exit

