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
@echo   [ ] Blending
@echo   [ ] Cropping
@echo   [ ] Recycle Input Files
@echo   [ ] Delete Intermediate Files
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
if not exist "<T>/ext/PTmender" goto no_stitcher
if not exist "<T>/tmp/<own>/qrvTemp01/qrv_20100512_143005_0001ptscript_pano.txt" goto no_script
if not exist "<T>/tmp/<own>/qrvTemp02/qrv_20100512_143005_0002ptscript_pano.txt" goto no_script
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
echo The run made its panorama: <T>/out/pano0000.tif>>"<T>/out/pano.claim"
goto end_well


:no_prpr_executable
echo *** Error: The pre-processing program (and/or configuration file(s)) cannot be found
echo The pre-processing program (and/or configuration file(s)) cannot be found>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=The pre-processing program (and/or configuration file(s)) cannot be found
goto end

:no_stitcher
echo *** Error: The stitching program cannot be found: <T>/ext/PTmender
echo The stitching program cannot be found: <T>/ext/PTmender>"<T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt"
set errmsg=The stitching program cannot be found: <T>/ext/PTmender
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

:end
echo.
echo *** If you would like to file a bug report please
echo *** include the following files with your report:
echo ***    %0
echo ***    <T>/tmp/<own>/qrv_20100512_143005_logfile_pano.txt
echo ***    <T>/tmp/<own>/qrv_20100512_143005_stitchcmd_pano.txt
echo ***    <T>/tmp/<own>/qrvTemp01/qrv_20100512_143005_0001ptscript_pano.txt
echo ***    <T>/tmp/<own>/qrvTemp02/qrv_20100512_143005_0002ptscript_pano.txt
if "!%1"=="!1" goto err_end
if "%errmsg%"=="" goto err_pause

@rem ----------------------------------------------------------------------
if x%OS_VER%==xWIN "<T>/prog/corvnotice" "Error: %errmsg%" "Corvanta"
if x%OS_VER%==xWIN goto ln10003
start /wait "<T>/prog/corvnotice" "Error: %errmsg%" "Corvanta"
:ln10003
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
del "<T>/tmp/<own>/qrvTemp01/qrv_20100512_143005_0001ptscript_pano.txt"
del "<T>/tmp/<own>/qrvTemp02/qrv_20100512_143005_0002ptscript_pano.txt"
del "<T>/tmp/<own>/qrv_20100512_143005_filenameMap_pano.txt"
:shutdown
del %0
:exit

